// dct embed | read: a text message in the middle-frequency DCT coefficients of a greyscale image.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/file_io.h"
#include "cli/cli.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "crypto/secret.h"
#include "watermark/dct_commands.h"
#include "watermark/dct_watermark.h"
#include "watermark/dctdialog.h"
#include "watermark/thresh.h"

namespace lorvessan::cli {

namespace {

// Hides the bytes of a message file in a greyscale picture and reads them back against the
// unmarked original. RunEmbed reads the message, the optional key and the picture, scrambles the
// message if a key file was named, marks the picture in memory and saves it as a bitmap. RunRead
// extracts the text with the given threshold, puts it through the same Scramble and writes it out.
// Both runs therefore need the same threshold and key. AddDct binds one DctOptions for both
// subcommands, and its Runner calls the one that was parsed.
constexpr uint64_t kMaxMessageFileBytes = uint64_t{1} << 26;

struct DctOptions {
  // Held in 64 bits so that the range check in AddThreshold sees a value too large for int32_t
  // before RunEmbed and RunRead cast it.
  int64_t threshold = thresh::kDefaultThreshold;
  std::string message_file, key_file;
  std::string in, original, out;
  bool json = false;
};

// Wiped whatever way the run ends.
struct ScrambleKey {
  std::string digits;
  ~ScrambleKey() { WipeSecret(digits); }
};

// The key: the first line of the file without its line end; the key field takes digits only.
bool ReadScrambleKey(const std::string& path, ScrambleKey& key, Context& ctx) {
  std::string error;
  // Has to come before the read, so that it is in effect by the time the first key byte is in
  // memory.
  KeepKeysOutOfDumps();
  if (!ReadFirstLine(path, key.digits, error, kMaxKeyLineBytes)) {
    ctx.err << error << "\n";
    return false;
  }
  // A lone CR ends the key as well.
  size_t cr = key.digits.find('\r');
  if (cr != std::string::npos) {
    // Shrinking a string only moves its end and would leave the tail in the buffer, so it is
    // zeroed first. For "1234\r99" the CR is at 4: the last 3 bytes are zeroed and "1234" remains.
    explicit_bzero(key.digits.data() + cr, key.digits.size() - cr);
    key.digits.resize(cr);
  }
  // Says nothing about length: an empty line passes too, since all_of holds for no characters, and
  // goes on to ScrambleDctMessage as it is.
  if (!std::all_of(key.digits.begin(), key.digits.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    ctx.err << "The scramble key may hold digits only\n";
    return false;
  }
  return true;
}

// Scrambles as the dialog's "Scramble" button does; false, with its message on stderr, when
// refused.
bool Scramble(std::string& message, const ScrambleKey& key, Context& ctx) {
  if (const Result<void> scrambled = ScrambleDctMessage(message, key.digits); !scrambled) {
    WriteMessage(ctx.err, scrambled.message());
    return false;
  }
  return true;
}

int RunEmbed(const DctOptions& opt, Context& ctx) {
  std::vector<uint8_t> message;
  std::string error;
  const std::string message_file = InputPath(opt.message_file, ctx);
  // An empty path means that InputPath could not provide the input.
  if (message_file.empty()) return kExitFailed;
  if (!ReadWholeFile(message_file, message, error, kMaxMessageFileBytes)) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  ScrambleKey key;
  // Whether a key file was named decides about scrambling, here and below, not whether any digits
  // were read from it.
  if (!opt.key_file.empty() && !ReadScrambleKey(opt.key_file, key, ctx)) return kExitFailed;
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  DctEmbedParams params;
  // A copy, because Scramble changes it in place; message keeps the bytes of the file, whose
  // number the report gives.
  params.message.assign(message.begin(), message.end());
  params.threshold = int32_t(opt.threshold);
  // The desktop asks for the message only of a greyscale picture.
  if (!image.IsGrayScale()) {
    WriteMessage(ctx.err, kDctEmbedNotGreyMessage);
    return kExitFailed;
  }
  if (!opt.key_file.empty() && !Scramble(params.message, key, ctx)) return kExitFailed;
  // Marks image itself. OUT is written only after this has succeeded, so a refusal leaves an
  // existing file there as it was.
  if (Result<DctEmbedOutcome> embedded = ApplyDctEmbed(image, params); !embedded) {
    WriteMessage(ctx.err, embedded.message());
    return kExitFailed;
  }
  // Always an uncompressed bitmap: the mark does not survive lossy compression.
  const Codec& bmp = *FindCodec(kFormatBmp);
  if (!SaveOutput(image, opt.out, bmp, ctx)) return kExitFailed;
  if (opt.json) {
    nlohmann::json j = OutputReport("dct", opt.in, opt.out, bmp);
    j["bytes"] = message.size();
    j["threshold"] = opt.threshold;
    j["scrambled"] = !opt.key_file.empty();
    PrintOutputReport(ctx, j, opt.out);
  }
  return kExitOk;
}

int RunRead(const DctOptions& opt, Context& ctx) {
  ScrambleKey key;
  if (!opt.key_file.empty() && !ReadScrambleKey(opt.key_file, key, ctx)) return kExitFailed;
  Image image, original;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  // The desktop takes an unreadable original for one of another size; say why here.
  if (!LoadInput(opt.original, original, ctx)) return kExitFailed;
  // Takes the original by pointer; it stays owned here and lives through the call.
  Result<std::string> read = ReadDct(image, DctReadParams{int32_t(opt.threshold), &original});
  if (!read) {
    WriteMessage(ctx.err, read.message());
    return kExitFailed;
  }
  // A reference into read, so Scramble works on the result in place. The text holds all the bytes
  // the image can carry, so the size printed below is that number and not the length of the
  // message.
  std::string& text = read.value();
  // There is no separate step to undo the scrambling: the extracted text goes through the same
  // function with the same key.
  if (!opt.key_file.empty() && !Scramble(text, key, ctx)) return kExitFailed;
  if (!WriteOutput(opt.out, text, ctx, FileAccess::kOwnerOnly)) return kExitFailed;
  if (IsStandardStream(opt.out)) return kExitOk;  // the text itself went to standard output
  if (opt.json)
    PrintJson(ctx, {{"bytes", text.size()}});
  else
    ctx.out << text.size() << "\n";
  return kExitOk;
}

void AddThreshold(CLI::App& app, DctOptions& opt) {
  // Required by both subcommands, so the default in DctOptions never reaches a run. The upper
  // bound, 2147483647, makes the casts to int32_t exact.
  app.add_option("--threshold", opt.threshold,
                 "Smallest coefficient magnitude that carries a bit (the same for embed and read)")
      ->required()
      ->check(CLI::Range(int64_t{0}, int64_t(std::numeric_limits<int32_t>::max())));
}

void AddKeyFile(CLI::App& app, DctOptions& opt) {
  // Optional; without it the message is embedded and read as plain bytes. The option takes a path
  // and not the key, which keeps the digits out of process lists and shell history.
  app.add_option("--scramble-key-file", opt.key_file,
                 "File whose first line is the 8-digit key that scrambles the message");
}

}  // namespace

Runner AddDct(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<DctOptions>();
  sub.require_subcommand(1, 1);

  CLI::App* embed = sub.add_subcommand(
      "embed",
      "Hide the bytes of a message file in the DCT of greyscale IN; writes OUT as an "
      "uncompressed BMP");
  AddThreshold(*embed, *opt);
  embed->add_option("--message-file", opt->message_file, "File whose bytes are the message")
      ->required();
  AddKeyFile(*embed, *opt);
  embed->add_option("IN", opt->in, "Greyscale image to mark")->required();
  embed->add_option("OUT", opt->out, "Marked image, written as BMP")->required();
  embed->add_flag("--json", opt->json, kOutputReportHelp);

  CLI::App* read = sub.add_subcommand(
      "read",
      "Read the message of IN against its unmarked ORIGINAL; OUT receives all the bytes "
      "the image can hold, the message first; prints their number");
  AddThreshold(*read, *opt);
  read->add_option("IN", opt->in, "Marked greyscale image")->required();
  read->add_option("ORIGINAL", opt->original, "The unmarked original image")->required();
  read->add_option("OUT", opt->out, "File for the text read, - for standard output")->required();
  read->add_flag("--json", opt->json, "Print {\"bytes\": N} instead of the number alone");
  AddKeyFile(*read, *opt);

  // Only embed goes through ReportFailure, which gets the --json choice and both paths; RunRead's
  // exit code is returned as it is.
  return [opt, embed, read, &ctx]() {
    if (embed->parsed())
      return ReportFailure(ctx, opt->json, RunEmbed(*opt, ctx), "dct", opt->in, opt->out);
    if (read->parsed()) return RunRead(*opt, ctx);
    return kExitUsage;
  };
}

}  // namespace lorvessan::cli
