// analyse: the chi-square attack, RS and sample-pair analysis, HCF-COM and SPAM of one picture.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "imageops/steganalysis.h"

namespace lorvessan::cli {

namespace {

// Runs every detector once over a single picture and prints the one resulting report, as JSON or
// as plain text. AddAnalyse binds the arguments to an options struct, and the runner it returns
// reads them only when called, after CLI11 has parsed the command line.
struct AnalyseOptions {
  std::string in;
  bool json = false;
};

int RunAnalyse(const AnalyseOptions& opt, Context& ctx) {
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  const SteganalysisReport r = AnalysePicture(image);
  if (opt.json) {
    // Made an array explicitly so that a report without entries prints [] and not null.
    nlohmann::json channels = nlohmann::json::array();
    // One index serves all three lists, so rs and spa must be at least as long as channels.
    for (size_t c = 0; c < r.channels.size(); ++c)
      channels.push_back(
          {{"name", r.channels[c]}, {"rs", r.rs[c].estimate}, {"spa", r.spa[c].estimate}});
    nlohmann::json detectors = nlohmann::json::array();
    for (const DetectorFinding& f : r.findings)
      detectors.push_back({{"name", f.name},
                           {"figure", f.figure},
                           {"threshold", f.threshold},
                           {"channel", f.where},
                           {"detected", f.detected}});
    nlohmann::json j = {{"chi_square",
                         {{"statistic", r.chi_square.statistic},
                          {"degrees_of_freedom", r.chi_square.degrees_of_freedom},
                          {"p_value", r.chi_square.p_value}}},
                        {"channels", channels},
                        {"hcf_com", r.hcf_com},
                        {"spam_score", r.spam_score},
                        {"detectors", detectors},
                        {"detected", r.detected},
                        {"suspicious", r.suspicious},
                        {"verdict", r.verdict}};
    PrintJson(ctx, j);
    // A detection does not change the exit status: scripts must read "detected", since status 1
    // here means the picture did not load.
    return kExitOk;
  }
  ctx.out << SteganalysisText(r);
  return kExitOk;
}

}  // namespace

Runner AddAnalyse(CLI::App& sub, Context& ctx) {
  // CLI11 keeps references into this struct and the returned lambda is its only lasting owner, so
  // the runner must be kept until parsing is done; ctx is held by reference and must outlive it
  // too.
  auto opt = std::make_shared<AnalyseOptions>();
  sub.add_option("IN", opt->in, "Picture to analyse")->required();
  sub.add_flag("--json", opt->json,
               "Print {\"chi_square\": {...}, \"channels\": [{\"name\", \"rs\", \"spa\"}], "
               "\"hcf_com\", \"spam_score\", \"detectors\": [{\"name\", \"figure\", "
               "\"threshold\", \"channel\", \"detected\"}], \"detected\", \"suspicious\" (the "
               "same), \"verdict\"}");
  return [opt, &ctx]() { return RunAnalyse(*opt, ctx); };
}

}  // namespace lorvessan::cli
