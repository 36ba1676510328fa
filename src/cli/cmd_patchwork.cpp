// patchwork embed | read: the statistical mark of 10000 seeded byte pairs.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>

#include "cli/cli.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "cli/mark_options.h"
#include "watermark/patchwork.h"
#include "watermark/patchwork_commands.h"

namespace lorvessan::cli {

namespace {

// Embeds the patchwork mark in an image, or tests an image for it against the unmarked original.
// Both subcommands fill this one struct during parsing, and the closure from AddPatchwork then
// runs the one that was parsed. The seed links the two: it passes through SeedOf on both sides,
// and read must be given the value used by embed to look at the same byte pairs.
struct PatchworkOptions {
  // 64 bits wide, so that negative 32-bit seeds and unsigned ones above 2147483647 both fit before
  // SeedOf reduces them.
  int64_t seed = 0;
  std::string in, original, out;
  bool json = false;
};

// Both spellings of a seed (signed and unsigned) give the same generator state.
int32_t SeedOf(int64_t value) { return int32_t(uint32_t(value)); }

int RunEmbed(const PatchworkOptions& opt, Context& ctx) {
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  // Changes image in memory; an error returns before SaveOutput, so OUT is not written.
  if (Result<void> marked = ApplyPatchwork(image, PatchworkParams{SeedOf(opt.seed)}); !marked) {
    WriteMessage(ctx.err, marked.message());
    return kExitFailed;
  }
  // Always an uncompressed bitmap: the mark does not survive lossy compression.
  const Codec& bmp = *FindCodec(kFormatBmp);
  if (!SaveOutput(image, opt.out, bmp, ctx)) return kExitFailed;
  if (opt.json) {
    nlohmann::json j = OutputReport("patchwork", opt.in, opt.out, bmp);
    // Reports the reduced seed, not the text typed: 4294967295 appears as -1, and either spelling
    // gives the same mark.
    j["seed"] = SeedOf(opt.seed);
    PrintOutputReport(ctx, j, opt.out);
  }
  return kExitOk;
}

int RunRead(const PatchworkOptions& opt, Context& ctx) {
  Image image, original;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  // The desktop takes an unreadable original for one of another size; say why here.
  if (!LoadInput(opt.original, original, ctx)) return kExitFailed;
  Result<PatchworkReading> reading =
      ReadPatchwork(image, PatchworkReadParams{SeedOf(opt.seed), &original});
  if (!reading) {
    WriteMessage(ctx.err, reading.message());
    return kExitFailed;
  }
  const std::string& verdict = reading->verdict;
  if (opt.json) {
    nlohmann::json j = {{"current_sum", reading->current_sum},
                        {"original_sum", reading->original_sum}};
    // The detected flag comes from comparing the verdict text with the constant, so the two must
    // stay the same string.
    PutVerdict(j, verdict, verdict == kPatchworkMarkedVerdict);
    PrintJson(ctx, j);
  } else {
    ctx.out << "current_sum: " << reading->current_sum << "\n"
            << "original_sum: " << reading->original_sum << "\n"
            << "verdict: " << verdict << "\n";
  }
  // Reached for either verdict; a script has to look at the output, since the exit status only
  // tells whether the test could be made.
  return kExitOk;
}

void AddSeed(CLI::App& app, PatchworkOptions& opt) { AddSeedOption(app, opt.seed)->required(); }

}  // namespace

Runner AddPatchwork(CLI::App& sub, Context& ctx) {
  // Kept alive by the returned closure, since the options registered below write into it after
  // this function has returned.
  auto opt = std::make_shared<PatchworkOptions>();
  sub.require_subcommand(1, 1);

  CLI::App* embed =
      sub.add_subcommand("embed",
                         "Raise and lower 10000 seeded byte pairs of IN by 2; writes OUT as an "
                         "uncompressed BMP");
  AddSeed(*embed, *opt);
  embed->add_option("IN", opt->in, "Image to mark")->required();
  embed->add_option("OUT", opt->out, "Marked image, written as BMP")->required();
  embed->add_flag("--json", opt->json, kOutputReportHelp);

  CLI::App* read = sub.add_subcommand(
      "read",
      "Compare the pair sums of IN with those of its unmarked ORIGINAL and print both "
      "sums and the verdict (exit 0 whether or not the mark is found)");
  AddSeed(*read, *opt);
  read->add_option("IN", opt->in, "Image to test")->required();
  read->add_option("ORIGINAL", opt->original, "The unmarked original image")->required();
  read->add_flag("--json", opt->json,
                 "Print one JSON object (current_sum, original_sum, verdict, detected)");

  // RunEmbed is evaluated first and its exit status handed to ReportFailure. RunRead returns its
  // status directly, so its failures are told on standard error alone.
  return [opt, embed, read, &ctx]() {
    if (embed->parsed())
      return ReportFailure(ctx, opt->json, RunEmbed(*opt, ctx), "patchwork", opt->in, opt->out);
    if (read->parsed()) return RunRead(*opt, ctx);
    return kExitUsage;
  };
}

}  // namespace lorvessan::cli
