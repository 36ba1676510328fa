// info and convert: the image facts and format conversion.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>

#include "cli/cli.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "document/ostreldoc.h"
#include "image/codec.h"
#include "image/metadata.h"

namespace lorvessan::cli {

namespace {

// A plain 24-bit bitmap written as a bitmap is the same rows under our own header: the kernel
// copies them file to file instead of our decoding them into a buffer and writing it out. The
// bytes are those the decode-and-save path writes. False (nothing written) when the input needs
// decoding.
bool CopyPlainBitmap(const std::string& in, const std::string& out, Context& ctx, bool& ok) {
  // Owns the bytes that view.bits points into, so it has to stay open until the write is done.
  FileView file;
  BmpBufferView view;
  std::vector<uint8_t> header;
  // Both tests come before any write, so on false the caller can still take the decoding path.
  if (!ViewPlainBitmap(in, file, view) || !BmpHeaderForView(view, header)) return false;
  std::string error;
  std::span<const uint8_t> head[] = {header};
  // With a descriptor the rows are named as a range of the input file; without one they are
  // written from memory as a second part after the header.
  if (file.Descriptor() >= 0) {
    // The offset of the rows is the distance from the file's first byte to the first pixel byte:
    // rows that start after 54 bytes of headers give 54. This holds only because view.bits points
    // into file.Bytes().
    FileRange rows{file.Descriptor(), uint64_t(view.bits.data() - file.Bytes().data()),
                   view.bits.size()};
    ok = WriteFileAtomic(out, head, rows, error);
  } else {
    std::span<const uint8_t> parts[] = {header, view.bits};
    ok = WriteFileAtomic(out, parts, error);
  }
  if (!ok) ctx.err << error << "\n";
  // True means that the request was dealt with here, not that it succeeded; that is in ok. After a
  // failed write the caller must not go on to decode.
  return true;
}

}  // namespace

Runner AddInfo(CLI::App& sub, Context& ctx) {
  struct Options {
    std::string file;
    bool json = false;
  };
  // Shared with the Runner, because the parser fills the fields after this function has returned.
  auto opt = std::make_shared<Options>();
  sub.add_option("FILE", opt->file, "Image file to describe")->required();
  sub.add_flag("--json", opt->json, "Print one JSON object");
  return [opt, &ctx]() {
    Image image;
    const std::string file = InputPath(opt->file, ctx);
    if (file.empty()) return kExitFailed;
    // The result is kept instead of returning at once: the text report is printed even for a file
    // that did not load, and the error and exit code follow at the end.
    bool ok = image.Load(file, kFormatUnknown);
    // A report of zeros would pass for facts: --json gives none for a file that did not load.
    if (!ok && opt->json) {
      ctx.err << ShownName(opt->file) << ": " << image.GetLastError() << "\n";
      return kExitFailed;
    }
    // The type is looked up only after a successful load; otherwise, or when no codec matches, the
    // format is reported as "unknown".
    const Codec* codec = ok ? FindCodec(image.GetType()) : nullptr;
    std::string format = codec ? codec->name : "unknown";
    if (opt->json) {
      nlohmann::json j = {{"width", image.GetWidth()},
                          {"height", image.GetHeight()},
                          {"eff_width", image.GetEffWidth()},
                          {"bpp", image.GetBpp()},
                          {"size", image.GetSize()},
                          {"color_type", ColorTypeName(image)},
                          {"format", format},
                          {"valid", image.IsValid()}};
      // What the file says besides its pixels; null where it says nothing.
      const ImageMetadata& meta = image.GetMetadata();
      MetadataFacts facts = DescribeMetadata(meta);
      // Makes a missing text null, so that a reader of the JSON need not treat "" as a special
      // case.
      auto text_or_null = [](const std::string& s) {
        return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s);
      };
      j["orientation"] = facts.orientation;
      j["icc_profile"] =
          facts.has_icc ? nlohmann::json(facts.icc_profile) : nlohmann::json(nullptr);
      j["camera_make"] = text_or_null(facts.camera_make);
      j["camera_model"] = text_or_null(facts.camera_model);
      // Rounded to two decimals: 71.9836 * 100 is 7198.36, which rounds to 7198 and gives 71.98.
      j["resolution"] = meta.HasResolution()
                            ? nlohmann::json{{"x", std::round(meta.dpi_x * 100) / 100},
                                             {"y", std::round(meta.dpi_y * 100) / 100},
                                             {"unit", "dpi"}}
                            : nlohmann::json(nullptr);
      PrintJson(ctx, j);
    } else {
      ctx.out << "width: " << image.GetWidth() << "\n"
              << "height: " << image.GetHeight() << "\n"
              << "eff_width: " << image.GetEffWidth() << "\n"
              << "bpp: " << image.GetBpp() << "\n"
              << "size: " << image.GetSize() << "\n"
              << "color_type: " << ColorTypeName(image) << "\n"
              << "format: " << format << "\n"
              << "valid: " << (image.IsValid() ? "true" : "false") << "\n";
    }
    // Reached with a failed load only without --json, which has returned above.
    if (!ok) {
      ctx.err << image.GetLastError() << "\n";
      return kExitFailed;
    }
    return kExitOk;
  };
}

Runner AddConvert(CLI::App& sub, Context& ctx) {
  struct Options {
    std::string in, out, format;
    // Below the accepted range of 1 to 255, so it stands for an option not given and leaves the
    // image's own setting alone.
    int quality = -1;
    // 0 stands for not given, as the option accepts only 2 to 256.
    int colors = 0;
    bool json = false;
  };
  auto opt = std::make_shared<Options>();
  sub.footer(
      "Lossless formats keep every pixel (true colour, alpha). GIF holds at most 256 colours:\n"
      "a true-colour image is reduced to a palette chosen for the picture, with Floyd-Steinberg\n"
      "dithering, before it is written as GIF.");
  sub.add_option("IN", opt->in, "Image to read (format detected from its content)")->required();
  sub.add_option("OUT", opt->out, "File to write, exactly this name")->required();
  sub.add_option("--format", opt->format, "Output format name; default: from OUT's extension");
  sub.add_option("--quality", opt->quality, "JPEG / JPEG-2000 quality")->check(CLI::Range(1, 255));
  sub.add_option("--colors", opt->colors,
                 "Reduce a true-colour image to at most this many colours (2..256) first, with "
                 "Floyd-Steinberg dithering; GIF always reduces to 256")
      ->check(CLI::Range(2, 256));
  sub.add_flag("--json", opt->json, kOutputReportHelp);
  // Kept apart from the Runner so that each of its returns passes through the one ReportFailure
  // call below.
  const auto run = [opt, &ctx]() {
    // Called only once the output is written. It returns kExitOk so that it can stand in the
    // return expressions.
    const auto report = [&](const Codec& codec) {
      if (opt->json)
        PrintOutputReport(ctx, OutputReport("convert", opt->in, opt->out, codec), opt->out);
      return kExitOk;
    };
    // Looked up early for the shortcut alone. Null is no error yet: ResolveOutputCodec settles the
    // format below.
    const Codec* target =
        opt->format.empty() ? FindCodecForPath(opt->out) : FindCodecByName(opt->format);
    bool copied = false;
    // CopyPlainBitmap stands last because it writes the file; the tests for a bitmap and for a
    // real path have to pass first. copied has a meaning only when it returns true.
    if (target && target->format == kFormatBmp && !IsStandardStream(opt->out) &&
        CopyPlainBitmap(opt->in, opt->out, ctx, copied))
      return copied ? report(*target) : kExitFailed;
    Image image;
    if (!LoadInput(opt->in, image, ctx)) return kExitFailed;
    const Codec* codec = ResolveOutputCodec(opt->out, opt->format, ctx);
    // A format that cannot be settled is a mistake in the command line, so it gives kExitUsage
    // where the other failures here give kExitFailed.
    if (!codec) return kExitUsage;
    // The range check on the option makes the cast to uint8_t exact. It has to come before
    // SaveOutput to have an effect.
    if (opt->quality > 0) image.SetJpegQuality(uint8_t(opt->quality));
    // A format of 256 colours at most (GIF) takes the reduction to them; elsewhere it is
    // asked for.
    int colors = opt->colors > 0 ? opt->colors : codec->keeps.most_colours == 256 ? 256 : 0;
    // Pictures of 8 bits or fewer have at most 256 colours already and are left as they are. A
    // 24-bit picture going to GIF gets colors = 256 and passes 0 as the limit; with --colors 16 it
    // passes 16.
    if (colors > 0 && image.GetBpp() > 8 &&
        !image.DecreaseBpp(8, true, nullptr, colors < 256 ? uint32_t(colors) : 0)) {
      ctx.err << image.GetLastError() << "\n";
      return kExitFailed;
    }
    return SaveOutput(image, opt->out, *codec, ctx) ? report(*codec) : kExitFailed;
  };
  // Copies run, which holds its own share of opt, so the options live as long as the Runner; ctx
  // must outlive it.
  return [opt, run, &ctx]() {
    return ReportFailure(ctx, opt->json, run(), "convert", opt->in, opt->out);
  };
}

}  // namespace lorvessan::cli
