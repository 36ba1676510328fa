// Visible marks, attacks, conversions and PSNR from the shell. The operations with parameters
// fill them from the options and call the same Apply the desktop's commands call; the others
// run the desktop's document or view command itself. The image is then written to OUT.
#include <CLI/CLI.hpp>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/file_io.h"
#include "cli/cli.h"
#include "cli/cli_host.h"
#include "cli/mark_options.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "document/ostreldoc.h"
#include "document/ostrelview.h"
#include "image/codecs/bmp.h"
#include "image/ops.h"
#include "image/random.h"
#include "imageops/attacks.h"
#include "imageops/psnr.h"
#include "imageops/psnr_diff.h"
#include "watermark/mixer.h"
#include "watermark/text.h"

namespace lorvessan::cli {

namespace {

struct InOut {
  std::string in, out, format;
  bool json = false;
  std::string type;  // the subcommand's name, the report's "type"
};

void AddJsonFlag(CLI::App& sub, InOut& io) {
  io.type = sub.get_name();
  sub.add_flag("--json", io.json, kOutputReportHelp);
}

// Writes the picture to OUT and, asked for, the report.
int Finish(Context& ctx, const InOut& io, const Image& image, const Codec& codec) {
  if (!SaveOutput(image, io.out, codec, ctx)) return kExitFailed;
  if (io.json) PrintOutputReport(ctx, OutputReport(io.type, io.in, io.out, codec), io.out);
  return kExitOk;
}

void AddInOut(CLI::App& sub, InOut& io) {
  sub.add_option("IN", io.in,
                 "Image to read (format detected from its content), - for standard input")
      ->required();
  sub.add_option("OUT", io.out,
                 "File to write; the format follows its extension; - for standard output")
      ->required();
  sub.add_option("--format", io.format, "Output format name instead of OUT's extension");
  AddJsonFlag(sub, io);
}

// Opens IN as a document with a view, lets `command` run and writes the image to OUT. A
// message box (already printed) means the command refused.
int RunOnDocumentOnce(Context& ctx, const InOut& io,
                      const std::function<void(COstrelView&)>& command) {
  const Codec* codec = ResolveOutputCodec(io.out, io.format, ctx);
  if (!codec) return kExitUsage;
  CliHost host(ctx.err);
  COstrelDoc doc(host);
  // One command and no undo: the snapshots would be two whole-image copies nobody reads.
  doc.DisableUndo();
  if (!OpenDocument(doc, io.in, ctx)) return kExitFailed;
  COstrelView view(doc);
  command(view);
  if (!host.Messages().empty()) return kExitFailed;
  return Finish(ctx, io, *doc.GetImage(), *codec);
}

// Loads IN, applies `apply` and writes the image to OUT; an error goes to stderr.
int RunOnImageOnce(Context& ctx, const InOut& io,
                   const std::function<Result<void>(Image&)>& apply) {
  const Codec* codec = ResolveOutputCodec(io.out, io.format, ctx);
  if (!codec) return kExitUsage;
  Image image;
  if (!LoadInput(io.in, image, ctx)) return kExitFailed;
  if (Result<void> done = apply(image); !done) {
    WriteMessage(ctx.err, done.message());
    return kExitFailed;
  }
  return Finish(ctx, io, image, *codec);
}

int RunOnDocument(Context& ctx, const InOut& io, const std::function<void(COstrelView&)>& command) {
  return ReportFailure(ctx, io.json, RunOnDocumentOnce(ctx, io, command), io.type, io.in, io.out);
}

int RunOnImage(Context& ctx, const InOut& io, const std::function<Result<void>(Image&)>& apply) {
  return ReportFailure(ctx, io.json, RunOnImageOnce(ctx, io, apply), io.type, io.in, io.out);
}

// Adapts a command that works on the document alone to the view signature RunOnDocument expects.
// The function pointer is captured by value, so the result refers to nothing that could go out of
// scope.
std::function<void(COstrelView&)> DocumentCommand(void (*command)(ImageCommandTarget&)) {
  return [command](COstrelView& view) { command(view.GetDocument()); };
}

}  // namespace

Runner AddText(CLI::App& sub, Context& ctx) {
  struct Options {
    InOut io;
    TextStampOptions stamp;
    std::string position = "center";
  };
  auto opt = std::make_shared<Options>();
  AddTextStampOptions(sub, opt->stamp, /*text_required=*/true);
  AddPositionOption(sub, opt->position, Placement::kText);
  AddInOut(sub, opt->io);
  return [opt, &ctx]() {
    WarnUnmappedCharacters(opt->stamp.words, ctx);
    return RunOnImage(ctx, opt->io, [opt](Image& image) -> Result<void> {
      TRY(ApplyVisibleText(image, TextStampParams(opt->stamp, opt->position)));
      return {};
    });
  };
}

Runner AddBlend(CLI::App& sub, Context& ctx) {
  struct Options {
    InOut io;
    std::string insert, position = "center";
    ImageStampOptions stamp;
  };
  auto opt = std::make_shared<Options>();
  AddPositionOption(sub, opt->position, Placement::kImage);
  AddImageStampOptions(sub, opt->stamp);
  sub.add_option("IN", opt->io.in, "Image to blend into, - for standard input")->required();
  sub.add_option("INSERT", opt->insert, "Image to insert")->required();
  sub.add_option("OUT", opt->io.out,
                 "File to write; the format follows its extension; - for standard output")
      ->required();
  sub.add_option("--format", opt->io.format, "Output format name instead of OUT's extension");
  AddJsonFlag(sub, opt->io);
  return [opt, &ctx]() {
    Image inserted;
    // The desktop keeps quiet about an insert that does not load; here it is an error.
    if (!LoadInput(opt->insert, inserted, ctx)) return kExitFailed;
    return RunOnImage(ctx, opt->io, [&](Image& image) {
      return ApplyVisibleImage(image, ImageStampParams(opt->stamp, opt->position, &inserted));
    });
  };
}

Runner AddRgbView(CLI::App& sub, Context& ctx) {
  auto io = std::make_shared<InOut>();
  AddInOut(sub, *io);
  return
      [io, &ctx]() { return RunOnDocument(ctx, *io, [](COstrelView& view) { view.OnRgbView(); }); };
}

Runner AddNegative(CLI::App& sub, Context& ctx) {
  auto io = std::make_shared<InOut>();
  AddInOut(sub, *io);
  return [io, &ctx]() { return RunOnDocument(ctx, *io, DocumentCommand(&NegativeCommand)); };
}

Runner AddThumbnail(CLI::App& sub, Context& ctx) {
  auto io = std::make_shared<InOut>();
  AddInOut(sub, *io);
  return [io, &ctx]() { return RunOnImage(ctx, *io, ApplyThumbnail); };
}

Runner AddTrueColor(CLI::App& sub, Context& ctx) {
  auto io = std::make_shared<InOut>();
  AddInOut(sub, *io);
  return [io, &ctx]() { return RunOnDocument(ctx, *io, DocumentCommand(&TrueColorCommand)); };
}

Runner AddGrayScale(CLI::App& sub, Context& ctx) {
  auto io = std::make_shared<InOut>();
  AddInOut(sub, *io);
  return [io, &ctx]() { return RunOnDocument(ctx, *io, DocumentCommand(&GrayScaleCommand)); };
}

Runner AddGamma(CLI::App& sub, Context& ctx) {
  struct Options {
    InOut io;
    float value = 1.0f;
  };
  auto opt = std::make_shared<Options>();
  sub.add_option("--value", opt->value, "Gamma (the desktop slider gives 0 .. 5)")->required();
  AddInOut(sub, opt->io);
  return [opt, &ctx]() {
    // The exponent is 1 / gamma: zero, negative and non-finite values name no gamma curve.
    if (!std::isfinite(opt->value) || opt->value <= 0.0f) {
      ctx.err << "--value: not a positive finite gamma\n";
      return kExitUsage;
    }
    return RunOnImage(ctx, opt->io,
                      [opt](Image& image) { return ApplyGamma(image, GammaParams{opt->value}); });
  };
}

Runner AddRotate(CLI::App& sub, Context& ctx) {
  struct Options {
    InOut io;
    float angle = 0.0f;
  };
  auto opt = std::make_shared<Options>();
  sub.add_option("--angle", opt->angle, "Degrees, clockwise")->required();
  AddInOut(sub, opt->io);
  return [opt, &ctx]() {
    // "nan", "inf" and values beyond a float parse as numbers but name no rotation.
    if (!std::isfinite(opt->angle)) {
      ctx.err << "--angle: not a finite number of degrees\n";
      return kExitUsage;
    }
    return RunOnImage(ctx, opt->io,
                      [opt](Image& image) { return ApplyRotate(image, RotateParams{opt->angle}); });
  };
}

Runner AddNoise(CLI::App& sub, Context& ctx) {
  struct Options {
    InOut io;
    int level = 0;
    std::optional<uint32_t> seed;
  };
  auto opt = std::make_shared<Options>();
  sub.add_option("--level", opt->level, "0 (no noise) .. 255 (a lot)")
      ->required()
      ->check(CLI::Range(0, 255));
  sub.add_option("--seed", opt->seed, "Seed of the generator (default: its state at start-up)");
  AddInOut(sub, opt->io);
  return [opt, &ctx]() {
    if (opt->seed) SharedRandom().Srand(*opt->seed);
    return RunOnImage(ctx, opt->io, [opt](Image& image) {
      return ApplyNoise(image, NoiseParams{uint8_t(opt->level)});
    });
  };
}

namespace {

// Two plain bitmap files hold their pixel buffers as they are: compare the mapped files
// directly instead of decoding both. False when either file needs decoding.
bool PsnrOfPlainBitmaps(const std::string& a, const std::string& b, std::optional<double>& value) {
  // The views describe pixel data inside the mapped files, so the FileViews have to stay alive
  // until the comparison is done.
  FileView file_a, file_b;
  BmpBufferView view_a, view_b;
  // If the first file is not a plain bitmap, the second is not looked at. On this return value is
  // left untouched, and the caller decodes both files.
  if (!ViewPlainBitmap(a, file_a, view_a) || !ViewPlainBitmap(b, file_b, view_b)) return false;
  // A true result with an empty value means that both files were viewed but their sizes differ.
  // The caller must therefore look at value too, and reports the mismatch.
  value.reset();
  // Matching dimensions are required first, because the size of view_a alone bounds the comparison
  // of both buffers.
  if (view_a.eff_width == view_b.eff_width && view_a.height == view_b.height)
    value = PsnrOfBuffers(view_a.bits.data(), view_b.bits.data(), view_a.bits.size());
  return true;
}

}  // namespace

Runner AddPsnr(CLI::App& sub, Context& ctx) {
  struct Options {
    std::string in, original, diff;
    bool json = false;
  };
  auto opt = std::make_shared<Options>();
  sub.add_option("IN", opt->in, "The changed image")->required();
  sub.add_option("ORIGINAL", opt->original, "The original image")->required();
  sub.add_flag(
      "--json", opt->json,
      "Print {\"psnr\": dB, \"psnr_identical\": false}; identical images give null and true");
  sub.add_option("--diff", opt->diff,
                 "Also write the amplified difference picture (format from the extension)");
  return [opt, &ctx]() {
    std::optional<double> value;
    Image current, original;
    if (!opt->diff.empty() || !PsnrOfPlainBitmaps(opt->in, opt->original, value)) {
      // The two decodes are independent, and for compressed files they are nearly all the time.
      // "-" for either is standard input, read into a file first (never both: refused earlier).
      const std::string in_file = InputPath(opt->in, ctx);
      const std::string original_file = InputPath(opt->original, ctx);
      if (in_file.empty() || original_file.empty()) return kExitFailed;
      auto original_loaded = std::async(
          std::launch::async, [&] { return original.Load(original_file, kFormatUnknown); });
      const bool current_loaded = current.Load(in_file, kFormatUnknown);
      const bool other_loaded = original_loaded.get();
      if (!current_loaded) {
        ctx.err << ShownName(opt->in) << ": " << current.GetLastError() << "\n";
        return kExitFailed;
      }
      if (!other_loaded) {
        ctx.err << ShownName(opt->original) << ": " << original.GetLastError() << "\n";
        return kExitFailed;
      }
      value = PsnrOfImages(current, original);
    }
    if (!value) {
      ctx.err << "PSNR can not be calculated: The two images have different number of pixels\n";
      return kExitFailed;
    }
    if (!opt->diff.empty()) {
      const Codec* codec = ResolveOutputCodec(opt->diff, "", ctx);
      if (!codec) return kExitUsage;
      if (!SaveOutput(PsnrDifference(current, original), opt->diff, *codec, ctx))
        return kExitFailed;
    }
    if (opt->json) {
      nlohmann::json j;
      PutPsnr(j, value);
      PrintJson(ctx, j);
    } else if (std::isfinite(*value)) {
      ctx.out << FormatPsnr(*value) << " dB\n";
    } else {
      ctx.out << FormatPsnr(*value) << "\n";
    }
    return kExitOk;
  };
}

}  // namespace lorvessan::cli
