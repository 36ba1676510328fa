// analyse: the chi-square attack, RS analysis and sample-pair analysis of one picture.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "imageops/steganalysis.h"

namespace lorvessan::cli {

namespace {

struct AnalyseOptions {
  std::string in;
  bool json = false;
};

int RunAnalyse(const AnalyseOptions& opt, Context& ctx) {
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  const SteganalysisReport r = AnalysePicture(image);
  if (opt.json) {
    nlohmann::json channels = nlohmann::json::array();
    for (size_t c = 0; c < r.channels.size(); ++c)
      channels.push_back(
          {{"name", r.channels[c]}, {"rs", r.rs[c].estimate}, {"spa", r.spa[c].estimate}});
    nlohmann::json j = {{"chi_square",
                         {{"statistic", r.chi_square.statistic},
                          {"degrees_of_freedom", r.chi_square.degrees_of_freedom},
                          {"p_value", r.chi_square.p_value}}},
                        {"channels", channels},
                        {"suspicious", r.suspicious}};
    PutVerdict(j, r.verdict, r.suspicious);
    PrintJson(ctx, j);
    return kExitOk;
  }
  ctx.out << SteganalysisText(r);
  return kExitOk;
}

}  // namespace

Runner AddAnalyse(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<AnalyseOptions>();
  sub.add_option("IN", opt->in, "Picture to analyse")->required();
  sub.add_flag("--json", opt->json,
               "Print {\"chi_square\": {...}, \"channels\": [{\"name\", \"rs\", \"spa\"}], "
               "\"suspicious\", \"verdict\", \"detected\"}: detected is suspicious under the name "
               "every verdict has");
  return [opt, &ctx]() { return RunAnalyse(*opt, ctx); };
}

}  // namespace lorvessan::cli
