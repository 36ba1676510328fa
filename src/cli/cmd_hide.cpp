// hide embed | read | capacity: a file sealed under a key and spread over the colour samples.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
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

// Seals a file under a key and hides it in a picture, reads it back, or tells how much a picture
// can hold. RunEmbed settles the output format as early as it can, then checks the keys, the
// picture and the size of the file before it embeds and saves. RunRead looks for the file with the
// key and writes it to output_dir under its stored name. RunEmbed and RunCapacity set
// SealedOptions alike from keep_key_slots, so the capacity printed is the limit under which embed
// reads its file. AddHide binds one HideOptions for the subcommands, and its Runner calls the one
// that was parsed.
struct HideOptions {
  std::string key_file;
  std::string in, file, out, format;
  std::string output_dir = ".";
  bool force = false;
  bool json = false;
  bool keep_key_slots = false;
};

// Shifts the bytes in, the most significant first: 01 02 gives 1 << 8 | 2 = 258. The result has
// room for at most 4 bytes, and the caller must have checked that p holds that many.
uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Whether the file holds more than 8 bits a sample, which the decoders cut to 8: PNG's bit
// depth, PNM's largest value, TIFF's first BitsPerSample. Only the start of the file is read.
bool HoldsSixteenBitSamples(const std::string& path) {
  std::vector<uint8_t> head;
  std::string error;
  if (IsStandardStream(path) || ReadFileWithin(path, head, error, 64 * 1024) != ReadStatus::kOk)
    return false;
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Byte 24 follows the 8-byte signature, the length and type of the IHDR chunk (4 each) and width
  // and height (4 each). PNG allows depths of 1, 2, 4, 8 and 16, so 16 is the only one above 8.
  if (head.size() >= 25 && std::equal(kPng, kPng + 8, head.begin())) return head[24] == 16;
  if (head.size() >= 3 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')) {
    // P5/P6: width, height and the largest value, between blanks and comments.
    int fields = 0;
    unsigned long value = 0;
    for (size_t i = 2; i < head.size() && fields < 3; ++i) {
      if (head[i] == '#') {
        while (i < head.size() && head[i] != '\n') ++i;
      } else if (std::isdigit(head[i])) {
        value = 0;
        while (i < head.size() && std::isdigit(head[i]) && value < 70000)
          value = value * 10 + (head[i++] - '0');
        // The third number is the largest sample value. "P5 640 480 65535" reaches it with 65535
        // and gives true; with 255 in its place every sample fits 8 bits and the answer is false.
        if (++fields == 3) return value > 255;
      }
    }
    return false;
  }
  // TIFF opens with its byte order given twice: II for little-endian, MM for big-endian.
  if (head.size() >= 8 && (head[0] == 'I' || head[0] == 'M') && head[1] == head[0]) {
    const bool little = head[0] == 'I';
    const auto get = [&](size_t at, int bytes) -> uint32_t {
      // The offsets come from the file itself, so each read is checked against the bytes held.
      // Past the end it gives 0, which means no entries, a tag that does not match, or a depth not
      // above 8.
      if (at + size_t(bytes) > head.size()) return 0;
      if (!little) return BigEndian(&head[at], bytes);
      uint32_t v = 0;
      // Goes from the last byte down, the reverse of BigEndian: 02 01 gives 1 first, then 1 << 8 |
      // 2 = 258.
      for (int i = bytes - 1; i >= 0; --i) v = v << 8 | head[at + size_t(i)];
      return v;
    };
    // The four bytes at offset 4 say where the first directory starts; it opens with a two-byte
    // count of its entries.
    const uint32_t ifd = get(4, 4);
    const uint32_t entries = get(ifd, 2);
    for (uint32_t e = 0; e < entries && e < 512; ++e) {
      // Entries take 12 bytes each and follow the count: the tag at 0, the number of values at 4,
      // the value or its offset at 8. With the directory at 8, entry 1 starts at 8 + 2 + 12 = 22.
      const size_t at = size_t(ifd) + 2 + 12 * e;
      if (get(at, 2) != 258) continue;  // BitsPerSample
      // BitsPerSample values take 2 bytes, so one or two fit the 4-byte field of the entry. An RGB
      // picture has 3, and its field holds the offset where they are stored.
      const uint32_t count = get(at + 4, 4);
      // One value sits in the entry; several are stored elsewhere, all alike in practice.
      const size_t where = count == 1 ? at + 8 : count == 2 ? at + 8 : get(at + 8, 4);
      return get(where, 2) > 8;
    }
  }
  // Any other format counts as not deeper than 8 bits. The answer only decides whether
  // LoadForSealing prints its notice, never whether the embed goes on.
  return false;
}

// A grey picture stays grey; other palettes would gain colours, which the embed refuses with
// its reason. Pictures of 16 bits a sample are said to be cut to 8.
bool LoadForSealing(const std::string& path, Image& image, Context& ctx) {
  if (!LoadInput(path, image, ctx)) return false;
  // Asked only after the load, so a picture that cannot be read gives its error alone. The notice
  // goes to ctx.err because the picture itself may go to standard output.
  if (HoldsSixteenBitSamples(path))
    ctx.err << ShownName(path) << ": 16-bit samples are cut to 8 bits; the output keeps 8\n";
  return true;
}

// JPEG-2000 is written at quality 100, its lossless mode; lossy formats are refused.
bool KeepsEveryPixel(const Codec& codec, const HideOptions& opt, Context& ctx) {
  // A value is the reason for a refusal; no value means that the format will do.
  std::optional<std::string> why = SealedSaveRefusal(codec.format);
  if (why) ctx.err << opt.out << ": " << *why << "\n";
  return !why;
}

int RunEmbed(const HideOptions& opt, Context& ctx) {
  // Standard output without --format takes the input's format, known once it is read; any other
  // output is checked before anything is read, so a run that cannot keep the file costs nothing.
  const bool like_input = IsStandardStream(opt.out) && opt.format.empty();
  // Stays null until the format is known, here or after the load. Both places return on null, so
  // the save below can dereference it.
  const Codec* codec = nullptr;
  if (!like_input) {
    codec = ResolveOutputCodec(opt.out, opt.format, ctx);
    if (!codec || !KeepsEveryPixel(*codec, opt, ctx)) return kExitFailed;
  }
  KeyPair keys;
  // Asks for the key twice, where RunRead passes false and uses only keys.key.
  if (!ReadKey(opt.key_file, true, keys.key, keys.again, ctx)) return kExitFailed;
  // A slip in typing would otherwise seal the file under a key its owner does not know.
  if (keys.key != keys.again) {
    ctx.err << "The two keys differ\n";
    return kExitFailed;
  }
  if (keys.key.empty()) {
    ctx.err << "The key is empty\n";
    return kExitFailed;
  }
  Image image;
  if (!LoadForSealing(opt.in, image, ctx)) return kExitFailed;
  if (like_input) {
    codec = ResolveOutputCodecLike(opt.out, opt.format, image.GetType(), ctx);
    if (!codec || !KeepsEveryPixel(*codec, opt, ctx)) return kExitFailed;
  }
  uint32_t per_pixel = 0;
  // Called for its yes or no; per_pixel is not used afterwards. Checked here so that the message
  // can tell a palette picture from one that is not true colour.
  if (!SealedSamplesPerPixel(image, per_pixel)) {
    ctx.err << ShownName(opt.in) << ": "
            << (image.IsIndexed() ? kMsgSealedPaletteColours : kMsgSealedNeedsTrueColour) << "\n";
    return kExitFailed;
  }
  SealedOptions options;
  options.keep_key_slots = opt.keep_key_slots;
  std::vector<uint8_t> file;
  std::string error;
  // A file larger than the picture can carry is refused without being read.
  switch (ReadFileWithin(opt.file, file, error, SealedCapacity(image, options))) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kTooLarge:
      ctx.err << "File is too big for this image\n";
      return kExitFailed;
    case ReadStatus::kFailed:
      ctx.err << error << "\n";
      return kExitFailed;
  }
  // Only the last part of the path is kept: docs/plan.pdf is passed on as plan.pdf, and the
  // folders do not go into the picture.
  const std::string name = std::filesystem::path(opt.file).filename().string();
  bool replaced = false;
  if (!EmbedSealedFile(image, keys.key, file, name, options, SealLimits::Interactive(), error,
                       &replaced)) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  // Must come before SaveOutput: a lossy setting would change the samples that carry the file.
  image.SetJpegQuality(100);
  if (!SaveOutput(image, opt.out, *codec, ctx)) return kExitFailed;
  // Said only once the output has been written, and on ctx.err so that it does not mix with a
  // picture on standard output.
  if (replaced) ctx.err << kMsgSealedReplaced << "\n";
  if (opt.json) {
    nlohmann::json j = OutputReport("sealed", opt.in, opt.out, *codec);
    j["bytes"] = file.size();
    // The sanitised form, which can differ from the file's name on disk.
    j["name"] = SanitiseSealedName(name);
    j["replaced"] = replaced;
    PrintOutputReport(ctx, j, opt.out);
    return kExitOk;
  }
  // The picture itself went to standard output.
  if (IsStandardStream(opt.out)) return kExitOk;
  ctx.out << file.size() << " bytes hidden as " << SanitiseSealedName(name) << "\n";
  return kExitOk;
}

int RunRead(const HideOptions& opt, Context& ctx) {
  KeyPair keys;
  if (!ReadKey(opt.key_file, false, keys.key, keys.again, ctx)) return kExitFailed;
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  SealedReadResult read = ReadSealedFile(image, keys.key, SealLimits::Interactive());
  // Finding nothing and finding a damaged file both end here, told apart by the message.
  if (read.status != SealedReadStatus::kFound) {
    ctx.err << read.Message() << "\n";
    return kExitFailed;
  }
  std::string written, error;
  if (!WriteSealedFile(opt.output_dir, read.payload, opt.force, written, error)) {
    // The hint fits only the refusal of an existing name, not a full disk or a missing folder.
    const bool name_taken = !opt.force && error.find("already exists") != std::string::npos;
    // The hint hangs on the wording of the error: if WriteSealedFile stops saying "already
    // exists", it goes without notice.
    ctx.err << error << (name_taken ? " (--force replaces it)" : "") << "\n";
    return kExitFailed;
  }
  if (opt.json) {
    PrintJson(ctx, {{"path", written},
                    {"name", read.payload.name},
                    {"bytes", read.payload.bytes.size()},
                    {"layout", read.layout}});
    return kExitOk;
  }
  // The path as WriteSealedFile gave it, since the name comes from the picture and the user may
  // not know it.
  ctx.out << written << "\n";
  return kExitOk;
}

int RunCapacity(const HideOptions& opt, Context& ctx) {
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  SealedOptions options;
  options.keep_key_slots = opt.keep_key_slots;
  // Counts the file and its name together: of 1000 bytes, the name plan.pdf takes 8 and leaves 992
  // for the contents.
  const uint64_t capacity = SealedCapacity(image, options);
  if (opt.json) {
    nlohmann::json j = {{"capacity_bytes", capacity},
                        {"carriers", SealedUsableSamples(image, options)},
                        {"overhead_bytes", kSealedLayoutOverheadBytes},
                        {"header_carriers", kSealedHeaderCarriers}};
    PrintJson(ctx, j);
  } else {
    ctx.out << capacity << "\n";
  }
  return kExitOk;
}

void AddKeyFile(CLI::App& app, HideOptions& opt) {
  // Embed and read both require it; capacity takes no key, as its count does not depend on one.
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
  embed->add_option("OUT", opt->out, "Picture with the hidden file, - for standard output")
      ->required();
  embed->add_option("--format", opt->format,
                    "Output format name instead of OUT's extension (standard output: default "
                    "the input's format)");
  embed->add_flag("--json", opt->json, kOutputReportHelp);
  embed->add_flag("--keep-key-slots", opt->keep_key_slots,
                  "Leave the key-1 and key-2 slots alone, so LSB marks of those keys stay "
                  "readable (by default every sample may carry the file, which a detector finds "
                  "harder). A grey picture stays grey; a palette picture is refused, since any "
                  "change adds colours. A file already sealed under the same key is replaced "
                  "(and said so); one under another key is overwritten without notice");

  CLI::App* read = sub.add_subcommand(
      "read",
      "Find the file hidden in IN under the key and write it under its own name; exits "
      "1 with \"No hidden file found with this key\" or \"The hidden file is damaged\"");
  AddKeyFile(*read, *opt);
  read->add_option("IN", opt->in, "Picture with a hidden file")->required();
  read->add_option("--output-dir", opt->output_dir, "Folder to write the file in (default: .)");
  read->add_flag("--force", opt->force,
                 "Replace a file of the same name (a symbolic link is replaced, never followed)");
  read->add_flag("--json", opt->json,
                 "Print {\"path\", \"name\", \"bytes\", \"layout\"}: layout 2 for files "
                 "sealed now, 1 for those of the first layout");

  CLI::App* capacity =
      sub.add_subcommand("capacity", "Print how many bytes of file and name together IN can hide");
  capacity->add_option("IN", opt->in, "Picture")->required();
  capacity->add_flag("--json", opt->json,
                     "Print {\"capacity_bytes\", \"carriers\", \"overhead_bytes\", "
                     "\"header_carriers\"}");
  // Sets the same field as embed's flag. Both runs need the same choice, or the number printed is
  // not the one embed goes by.
  capacity->add_flag("--keep-key-slots", opt->keep_key_slots,
                     "The capacity when the key-1 and key-2 slots are kept");

  // The Runner shares ownership of opt, which keeps the fields bound above alive through parsing.
  // The subcommands stay owned by sub, and ctx is held by reference.
  return [opt, embed, read, capacity, &ctx]() {
    if (embed->parsed())
      return ReportFailure(ctx, opt->json, RunEmbed(*opt, ctx), "sealed", opt->in, opt->out);
    if (read->parsed()) return RunRead(*opt, ctx);
    if (capacity->parsed()) return RunCapacity(*opt, ctx);
    return kExitUsage;
  };
}

}  // namespace lorvessan::cli
