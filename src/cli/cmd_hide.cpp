// hide embed | read | capacity: a file sealed under a key and spread over the colour samples.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "base/file_io.h"
#include "watermark/sealed.h"

namespace lorvessan::cli {

namespace {

struct HideOptions {
  std::string key_file;
  std::string in, file, out;
  std::string output_dir = ".";
  bool force = false;
  bool json = false;
};

// Embedding raises a palette image to 24 bits, as the key-1 and key-2 marks do.
bool LoadTrueColour(const std::string& path, Image& image, Context& ctx) {
  if (!LoadInput(path, image, ctx)) return false;
  if (image.IsIndexed() && !image.IncreaseBpp(24)) {
    ctx.err << path << ": " << kMsgSealedNeedsTrueColour << "\n";
    return false;
  }
  return true;
}

int RunEmbed(const HideOptions& opt, Context& ctx) {
  const Codec* codec = ResolveOutputCodec(opt.out, "", ctx);
  if (!codec) return kExitFailed;
  // JPEG-2000 is written at quality 100, its lossless mode; lossy formats are refused before
  // anything is read, so a run that cannot keep the file costs nothing.
  if (std::optional<std::string> why = SealedSaveRefusal(codec->format)) {
    ctx.err << opt.out << ": " << *why << "\n";
    return kExitFailed;
  }
  KeyPair keys;
  if (!ReadKey(opt.key_file, true, keys.key, keys.again, ctx)) return kExitFailed;
  if (keys.key != keys.again) {
    ctx.err << "The two keys differ\n";
    return kExitFailed;
  }
  if (keys.key.empty()) {
    ctx.err << "The key is empty\n";
    return kExitFailed;
  }
  Image image;
  if (!LoadTrueColour(opt.in, image, ctx)) return kExitFailed;
  std::vector<uint8_t> file;
  std::string error;
  // A file larger than the picture can carry is refused without being read.
  switch (ReadFileWithin(opt.file, file, error, SealedCapacity(image))) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kTooLarge:
      ctx.err << "File is too big for this image\n";
      return kExitFailed;
    case ReadStatus::kFailed:
      ctx.err << error << "\n";
      return kExitFailed;
  }
  const std::string name = std::filesystem::path(opt.file).filename().string();
  if (!EmbedSealedFile(image, keys.key, file, name, SealLimits::Interactive(), error)) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  image.SetJpegQuality(100);
  if (!SaveOutput(image, opt.out, *codec, ctx)) return kExitFailed;
  ctx.out << file.size() << " bytes hidden as " << SanitiseSealedName(name) << "\n";
  return kExitOk;
}

int RunRead(const HideOptions& opt, Context& ctx) {
  KeyPair keys;
  if (!ReadKey(opt.key_file, false, keys.key, keys.again, ctx)) return kExitFailed;
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  SealedReadResult read = ReadSealedFile(image, keys.key, SealLimits::Interactive());
  if (read.status != SealedReadStatus::kFound) {
    ctx.err << read.Message() << "\n";
    return kExitFailed;
  }
  std::string written, error;
  if (!WriteSealedFile(opt.output_dir, read.payload, opt.force, written, error)) {
    // The hint fits only the refusal of an existing name, not a full disk or a missing folder.
    const bool name_taken = !opt.force && error.find("already exists") != std::string::npos;
    ctx.err << error << (name_taken ? " (--force replaces it)" : "") << "\n";
    return kExitFailed;
  }
  ctx.out << written << "\n";
  return kExitOk;
}

int RunCapacity(const HideOptions& opt, Context& ctx) {
  Image image;
  if (!LoadTrueColour(opt.in, image, ctx)) return kExitFailed;
  const uint64_t capacity = SealedCapacity(image);
  if (opt.json) {
    nlohmann::json j = {{"capacity_bytes", capacity},
                        {"carriers", SealedUsableSamples(image)},
                        {"overhead_bytes", kSealedOverheadBytes}};
    PrintJson(ctx, j);
  } else {
    ctx.out << capacity << "\n";
  }
  return kExitOk;
}

void AddKeyFile(CLI::App& app, HideOptions& opt) {
  app.add_option("--key-file", opt.key_file,
                 "File whose first line is the key, used exactly as written (letter case "
                 "counts); - reads it from standard input (a prompt without echo at a terminal)")
      ->required();
}

}  // namespace

Runner AddHide(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<HideOptions>();
  sub.require_subcommand(1, 1);

  CLI::App* embed = sub.add_subcommand(
      "embed",
      "Seal FILE under the key and hide it in IN; writes OUT, whose format must keep "
      "every pixel (BMP, PNG, TIFF, TGA, PCX, PNM, RAS, or JPEG-2000 written lossless)");
  AddKeyFile(*embed, *opt);
  embed->add_option("IN", opt->in, "Picture to hide the file in")->required();
  embed->add_option("FILE", opt->file, "File to hide; its name is kept with it")->required();
  embed->add_option("OUT", opt->out, "Picture with the hidden file")->required();

  CLI::App* read = sub.add_subcommand(
      "read",
      "Find the file hidden in IN under the key and write it under its own name; exits "
      "1 with \"No hidden file found with this key\" or \"The hidden file is damaged\"");
  AddKeyFile(*read, *opt);
  read->add_option("IN", opt->in, "Picture with a hidden file")->required();
  read->add_option("--output-dir", opt->output_dir, "Folder to write the file in (default: .)");
  read->add_flag("--force", opt->force, "Replace a file of the same name");

  CLI::App* capacity =
      sub.add_subcommand("capacity", "Print how many bytes of file and name together IN can hide");
  capacity->add_option("IN", opt->in, "Picture")->required();
  capacity->add_flag("--json", opt->json,
                     "Print {\"capacity_bytes\", \"carriers\", \"overhead_bytes\"}");

  return [opt, embed, read, capacity, &ctx]() {
    if (embed->parsed()) return RunEmbed(*opt, ctx);
    if (read->parsed()) return RunRead(*opt, ctx);
    if (capacity->parsed()) return RunCapacity(*opt, ctx);
    return kExitUsage;
  };
}

}  // namespace lorvessan::cli
