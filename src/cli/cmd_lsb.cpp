// lsb embed | read | capacity: hiding a file in the lowest bits of an image with key 1 or key 2.
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "base/file_io.h"
#include "cli/cli.h"
#include "cli/mark_options.h"
#include "cli/options.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "crypto/password.h"
#include "crypto/payload_cipher.h"
#include "crypto/secret.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"

namespace lorvessan::cli {

namespace {

// Runs the lsb subcommands that hide a payload in an image, get it back, or tell how much fits.
// Parsing fills one LsbOptions, and the closure that AddLsb returns then starts the run function
// of the subcommand that was parsed. Each run function turns the slot into an offset here, so
// embed and read must be given the same slot, as well as the same key and cipher, for the payload
// to come back. Failures are told on ctx.err and end as kExitFailed.
uint32_t SlotOffset(int slot) { return slot == 2 ? kLsbKey2Offset : kLsbKey1Offset; }

// One instance serves all three subcommands; what a subcommand does not register keeps its
// default, so capacity runs with key, payload and out empty.
struct LsbOptions {
  int slot = 1;
  KeyOptions key;
  std::string in, payload, out;
  bool json = false;
};

void AddSlot(CLI::App& app, LsbOptions& opt) {
  app.add_option("--slot", opt.slot, "1 for key 1 (the lsb1 mark), 2 for key 2 (lsb2)")
      ->required()
      ->check(CLI::IsMember({1, 2}));
}

// For embed and read. The capacity subcommand calls AddSlot alone, because its result depends on
// the image size and the offset but not on a key.
void AddSlotAndKey(CLI::App& app, LsbOptions& opt) {
  AddSlot(app, opt);
  AddKeyOptions(app, opt.key, /*required=*/true);
}

int RunEmbed(const LsbOptions& opt, Context& ctx) {
  KeyPair keys;
  if (!ReadKey(opt.key.key_file, true, keys.key, keys.again, ctx)) return kExitFailed;
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  const std::string payload_path = InputPath(opt.payload, ctx);
  if (payload_path.empty()) return kExitFailed;
  KeyPair typed;  // lower case, as the desktop's key fields deliver every key
  SetKeyText(typed.key, keys.key);
  SetKeyText(typed.again, keys.again);
  LsbEmbedParams params;
  params.offset = SlotOffset(opt.slot);
  params.method = CipherOfName(opt.key.cipher);
  // RunRead passes its key through SetKeyText as well, so both directions work from the same form
  // of the text.
  SetKeyText(params.key, typed.key);
  // TRY returns from the enclosing function on an error, which needs a Result return type;
  // RunEmbed returns int, hence the lambda. ApplyLsbEmbed comes last, so a payload that fails to
  // load or a refused key ends the lambda before any embedding starts.
  Result<uint64_t> embedded = [&]() -> Result<uint64_t> {
    params.payload = TRY(LoadLsbPayload(image, params.offset, payload_path));
    TRY(CheckEncryptionKey(params.method, typed.key, typed.again));
    return ApplyLsbEmbed(image, params);
  }();
  if (!embedded) {
    WriteMessage(ctx.err, embedded.message());
    return kExitFailed;
  }
  // Always an uncompressed bitmap, whatever OUT's name says: lossy formats lose the bits.
  if (!SaveOutput(image, opt.out, *FindCodec(kFormatBmp), ctx)) return kExitFailed;
  if (opt.json) {
    nlohmann::json j =
        OutputReport(opt.slot == 2 ? "key2" : "key1", opt.in, opt.out, *FindCodec(kFormatBmp));
    j["slot"] = opt.slot;
    j["bytes"] = embedded.value();
    PrintOutputReport(ctx, j, opt.out);
  } else if (!IsStandardStream(opt.out)) {
    // With OUT as - the number is left out, because standard output already carries the bitmap.
    ctx.out << embedded.value() << "\n";
  }
  return kExitOk;
}

int RunRead(const LsbOptions& opt, Context& ctx) {
  KeyPair keys;
  if (!ReadKey(opt.key.key_file, false, keys.key, keys.again, ctx)) return kExitFailed;
  // A plain bitmap file holds the pixel buffer as it is: the bits are read from the mapped
  // file, which touches only the pages the payload lies in.
  FileView file;
  // Describes the mapping held by file, so file has to stay alive until ReadLsb has returned.
  BmpBufferView view;
  Image image;
  // When this is true, image stays empty and must not be used; when false, the file is decoded
  // into image and view is not used.
  const bool plain = ViewPlainBitmap(opt.in, file, view);
  if (!plain && !LoadInput(opt.in, image, ctx)) return kExitFailed;
  LsbReadParams params;
  params.offset = SlotOffset(opt.slot);
  params.method = CipherOfName(opt.key.cipher);
  SetKeyText(params.key, keys.key);
  Result<LsbReading> reading = plain ? ReadLsb(view.bits, params) : ReadLsb(image, params);
  if (!reading) {
    WriteMessage(ctx.err, reading.message());
    return kExitFailed;
  }
  // A notice is not a failure: the data is still written and the exit status stays kExitOk.
  if (!reading->notice.empty()) WriteMessage(ctx.err, reading->notice);
  const std::vector<uint8_t>& data = reading->data;
  if (!WriteOutput(opt.out,
                   std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), ctx,
                   FileAccess::kOwnerOnly))
    return kExitFailed;
  if (IsStandardStream(opt.out)) return kExitOk;  // the bytes themselves went to standard output
  if (opt.json)
    PrintJson(ctx, {{"bytes", data.size()}});
  else
    ctx.out << data.size() << "\n";
  return kExitOk;
}

int RunCapacity(const LsbOptions& opt, Context& ctx) {
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  // Embedding raises a palette image to 24 bits first, so its capacity is that of the result.
  const uint32_t bpp = image.IsIndexed() ? 24 : image.GetBpp();
  // Whole rows are counted as they are stored. An 8-bit palette image 100 pixels wide is measured
  // at 24 bits, so at least 300 bytes a row.
  const uint64_t size = Image::RowStride(image.GetWidth(), bpp) * image.GetHeight();
  const uint64_t capacity = LsbCapacity(size, SlotOffset(opt.slot));
  if (opt.json)
    PrintJson(ctx, {{"capacity", capacity}, {"capacity_bytes", capacity}, {"slot", opt.slot}});
  else
    ctx.out << capacity << "\n";
  return kExitOk;
}

}  // namespace

Runner AddLsb(CLI::App& sub, Context& ctx) {
  // The options registered below keep references into this struct and write to it during parsing,
  // after this function has returned. The copy of the pointer in the returned closure keeps it
  // alive.
  auto opt = std::make_shared<LsbOptions>();
  sub.require_subcommand(1, 1);

  CLI::App* embed = sub.add_subcommand(
      "embed",
      "Encrypt PAYLOAD and hide it in IN; writes OUT as an uncompressed BMP and prints "
      "the payload length (padded to a multiple of 8)");
  AddSlotAndKey(*embed, *opt);
  embed->add_option("IN", opt->in, "Image to mark")->required();
  embed->add_option("PAYLOAD", opt->payload, kPayloadHelp)->required();
  embed->add_option("OUT", opt->out, "Marked image, written as BMP")->required();
  embed->add_flag("--json", opt->json, kOutputReportHelp);

  CLI::App* read = sub.add_subcommand(
      "read", "Extract the whole capacity of IN, decrypt it and write it to OUT");
  AddSlotAndKey(*read, *opt);
  read->add_option("IN", opt->in, "Marked image")->required();
  read->add_option("OUT", opt->out, "File for the decrypted bytes, - for standard output")
      ->required();
  read->add_flag("--json", opt->json, "Print {\"bytes\": N} instead of the number alone");

  CLI::App* capacity = sub.add_subcommand(
      "capacity", "Print the largest payload in bytes (a multiple of 8) that IN can hide");
  AddSlot(*capacity, *opt);
  capacity->add_option("IN", opt->in, "Image")->required();
  capacity->add_flag("--json", opt->json,
                     "Print {\"capacity\": N, \"capacity_bytes\": N, \"slot\": S}");

  // ctx is captured by reference and must outlive the runner.
  return [opt, embed, read, capacity, &ctx]() {
    if (embed->parsed())
      return ReportFailure(ctx, opt->json, RunEmbed(*opt, ctx), opt->slot == 2 ? "key2" : "key1",
                           opt->in, opt->out);
    if (read->parsed()) return RunRead(*opt, ctx);
    if (capacity->parsed()) return RunCapacity(*opt, ctx);
    return kExitUsage;
  };
}

}  // namespace lorvessan::cli
