// patchwork embed | read: the statistical mark of 10000 seeded byte pairs.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>

#include "cli/cli.h"
#include "cli/cli_host.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "cli/mark_options.h"
#include "document/ostreldoc.h"
#include "watermark/patchwork.h"
#include "watermark/patchwork_commands.h"
#include "watermark/seed.h"
#include "watermark/statistical.h"

namespace lorvessan::cli {

namespace {

struct PatchworkOptions {
  int64_t seed = 0;
  std::string in, original, out;
  bool json = false;
};

int RunEmbed(const PatchworkOptions& opt, Context& ctx) {
  CliHost host(ctx.err);
  COstrelDoc doc(host);
  if (!OpenDocument(doc, opt.in, ctx)) return kExitFailed;
  AnswerSeed(host, opt.seed);
  PatchworkEmbed(doc);
  if (!host.Messages().empty()) return kExitFailed;  // refused; the message went to stderr
  // Always an uncompressed bitmap: the mark does not survive lossy compression.
  return SaveOutput(*doc.GetImage(), opt.out, *FindCodec(kFormatBmp), ctx) ? kExitOk : kExitFailed;
}

int RunRead(const PatchworkOptions& opt, Context& ctx) {
  CliHost host(ctx.err);
  COstrelDoc doc(host);
  if (!OpenDocument(doc, opt.in, ctx)) return kExitFailed;
  {
    // The command itself takes an unreadable original for one of another size; say why here.
    Image original;
    if (!LoadInput(opt.original, original, ctx)) return kExitFailed;
  }
  AnswerSeed(host, opt.seed);
  host.AnswerOpenFile(InputPath(opt.original, ctx));
  bool shown = false;
  int32_t current = 0, original = 0;
  std::string verdict;
  host.AnswerDialog(statistical::kId, [&](Dialog& d) {
    auto& box = static_cast<statistical&>(d);
    shown = true;
    current = box.m_current_sum;
    original = box.m_original_sum;
    verdict = box.m_verdict;
    return kIdCancel;
  });
  PatchworkRead(doc);
  if (!shown) return kExitFailed;
  if (opt.json) {
    nlohmann::json j = {{"current_sum", current}, {"original_sum", original}};
    PutVerdict(j, verdict, verdict == kPatchworkMarkedVerdict);
    PrintJson(ctx, j);
  } else {
    ctx.out << "current_sum: " << current << "\n"
            << "original_sum: " << original << "\n"
            << "verdict: " << verdict << "\n";
  }
  return kExitOk;
}

void AddSeed(CLI::App& app, PatchworkOptions& opt) { AddSeedOption(app, opt.seed)->required(); }

}  // namespace

Runner AddPatchwork(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<PatchworkOptions>();
  sub.require_subcommand(1, 1);

  CLI::App* embed =
      sub.add_subcommand("embed",
                         "Raise and lower 10000 seeded byte pairs of IN by 2; writes OUT as an "
                         "uncompressed BMP");
  AddSeed(*embed, *opt);
  embed->add_option("IN", opt->in, "Image to mark")->required();
  embed->add_option("OUT", opt->out, "Marked image, written as BMP")->required();

  CLI::App* read = sub.add_subcommand(
      "read",
      "Compare the pair sums of IN with those of its unmarked ORIGINAL and print both "
      "sums and the verdict (exit 0 whether or not the mark is found)");
  AddSeed(*read, *opt);
  read->add_option("IN", opt->in, "Image to test")->required();
  read->add_option("ORIGINAL", opt->original, "The unmarked original image")->required();
  read->add_flag("--json", opt->json,
                 "Print one JSON object (current_sum, original_sum, verdict, detected)");

  return [opt, embed, read, &ctx]() {
    if (embed->parsed()) return RunEmbed(*opt, ctx);
    if (read->parsed()) return RunRead(*opt, ctx);
    return kExitUsage;
  };
}

}  // namespace lorvessan::cli
