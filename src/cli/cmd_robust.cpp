// robust embed | read: the blind mark that survives lossy saves, scaling, cropping and turns.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "watermark/robust_mark.h"

namespace lorvessan::cli {

namespace {

// Marks a picture with an identifier under a key, or looks for that mark and reports what it
// finds. Both subcommands fill one shared set of options while the command line is parsed; the
// returned runner then calls the embedding or the reading half. Embedding goes from the key to the
// picture and the check for an earlier mark, then to an optional catalogue record, the mark itself
// and the output. Reading searches the picture once and, when a catalogue is named, has the result
// judged against it. A failed step ends the run with the failing exit code.
struct RobustOptions {
  std::string key_file;
  std::string id;
  double psnr = kRobustDefaultPsnr;
  std::string in, out, format;
  bool json = false;
  std::string catalogue;
  CLI::Option* catalogue_option = nullptr;
  RecordOptions record;
  bool force = false;
};

const CLI::Validator kHex16(
    [](std::string& text) -> std::string {
      // CLI11 takes an empty return as accepted and other text as the error to show. Sixteen
      // digits of four bits each make the 64-bit identifier, so 15 digits or a 0x prefix are
      // refused.
      const bool hex = text.size() == 16 &&
                       text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
      return hex || text == "auto" ? "" : "the identifier must be 16 hexadecimal digits or auto";
    },
    "HEX16");

void AddKeyFile(CLI::App& app, RobustOptions& opt) {
  app.add_option("--key-file", opt.key_file,
                 "File whose first line is the key, taken as typed; - reads it from standard "
                 "input (a prompt without echo at a terminal)")
      ->required();
}

int RunEmbed(const RobustOptions& opt, Context& ctx) {
  KeyPair keys;
  if (!ReadKey(opt.key_file, true, keys.key, keys.again, ctx)) return kExitFailed;
  // Reading has no such comparison. Here a typing slip would mark the picture under a key its
  // owner does not know.
  if (keys.key != keys.again) {
    ctx.err << "The two keys differ.\n";
    return kExitFailed;
  }
  // Standard output without --format takes the input's format, known once it is read.
  const bool like_input = IsStandardStream(opt.out) && opt.format.empty();
  // A wrong name or format fails here, before the picture is loaded. A null codec is let through
  // just when the output follows the input, and the call after loading fills it in, so codec is
  // set by the time anything is encoded.
  const Codec* codec = like_input ? nullptr : ResolveOutputCodec(opt.out, opt.format, ctx);
  if (!like_input && !codec) return kExitFailed;
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  if (like_input && !(codec = ResolveOutputCodecLike(opt.out, opt.format, image.GetType(), ctx)))
    return kExitFailed;
  // A second identifier under the same key would garble the first, and neither might read:
  // refused, or with --force the first is taken out before the second goes in.
  if (!RobustRefusal(image, keys.key)) {
    const RobustReadResult existing = ReadRobustMark(image, keys.key);
    if (!opt.force && (existing.found || existing.unreadable)) {
      ctx.err << RobustExistingMark(existing) << " --force marks it again.\n";
      return kExitFailed;
    }
    // Lifting needs the identifier that was read, so it depends on found. It changes the picture
    // in memory, and the embed below starts from the result.
    if (existing.found) LiftRobustMark(image, keys.key, existing.id);
  }
  // A record is kept when a catalogue is named or implied (auto draws from one, a record's
  // fields were given); a plain embed with its own identifier stays as it always was.
  const bool recorded = opt.id == "auto" || opt.catalogue_option->count() || opt.record.Given();
  std::unique_ptr<Catalogue> catalogue;
  uint64_t id = 0;
  std::string error;
  if (recorded) {
    // Settled before the catalogue is opened or an identifier drawn, since WriteWithRecord needs a
    // path to write to.
    if (IsStandardStream(opt.out)) {
      ctx.err << "A catalogued picture needs a named OUT, not standard output\n";
      return kExitFailed;
    }
    catalogue = OpenCatalogue(opt.catalogue, ctx);
    if (!catalogue) return kExitFailed;
    // The key is made before the picture is marked, so a key that cannot be made costs nothing.
    if (!catalogue->LoadKey(error)) {
      ctx.err << error << "\n";
      return kExitFailed;
    }
    if (opt.id == "auto" && !catalogue->DrawFreshId(id, error)) {
      ctx.err << error << "\n";
      return kExitFailed;
    }
  }
  // The option's validator has already refused anything but 16 digits or auto, which is why the
  // parsed value is used without a test. With auto, recorded is true and id was drawn above.
  if (opt.id != "auto") id = *ParseRobustId(opt.id);
  const RobustEmbedResult r = EmbedRobustMark(image, keys.key, id, opt.psnr);
  if (!r.ok) {
    ctx.err << r.message << "\n";
    return kExitFailed;
  }
  if (recorded) {
    // The fingerprint is taken after the embed, so it describes the marked pixels and not the
    // input's. Encoding into memory comes before the write, so a codec that fails leaves neither
    // an output nor a record.
    CatalogueRecord record = NewRecord(opt.record, opt.in, keys.key);
    record.id = id;
    FingerprintPicture(image, record);
    std::vector<uint8_t> bytes;
    if (!image.Encode(bytes, codec->format)) {
      ctx.err << image.GetLastError() << "\n";
      return kExitFailed;
    }
    if (!catalogue->WriteWithRecord(record, opt.out, bytes, error)) {
      ctx.err << error << "\n";
      return kExitFailed;
    }
    // With --id auto this line tells the user which identifier was drawn. Standard output is free
    // for it, because a recorded run has refused it as OUT.
    if (!opt.json) ctx.out << "id: " << FormatRobustId(id) << "\n";
  } else if (!SaveOutput(image, opt.out, *codec, ctx)) {
    // The mark survives lossy formats, so OUT's own format is kept.
    return kExitFailed;
  }
  if (opt.json) {
    nlohmann::json j = OutputReport("robust", opt.in, opt.out, *codec);
    j["id"] = FormatRobustId(id);
    j["catalogued"] = recorded;
    PutPsnr(j, r.psnr);
    PrintOutputReport(ctx, j, opt.out);
    return kExitOk;
  }
  // The picture itself went to standard output.
  if (IsStandardStream(opt.out)) return kExitOk;
  char psnr[32];
  std::snprintf(psnr, sizeof psnr, "%.2f", r.psnr);
  ctx.out << "psnr: " << psnr << "\n";
  return kExitOk;
}

// Called for a found identifier only, so a missing record means the catalogue does not know that
// identifier. The fields are printed even when the record fails verification; the forged message
// then takes precedence over the different-picture one.
void PrintVerdict(const CatalogueVerdict& v, Context& ctx) {
  if (!v.recorded) {
    ctx.out << "record: none in the catalogue\n";
    return;
  }
  char distance[32];
  std::snprintf(distance, sizeof distance, "%.4f", v.match.distance);
  ctx.out << "owner: " << v.record.owner << "\nrights: " << v.record.rights
          << "\nnote: " << v.record.note << "\ncreated: " << v.record.created
          << "\nsource: " << v.record.source << "\noutput: " << v.record.output
          << "\nmatch: " << (v.match.match ? "yes" : "no") << "\ndistance: " << distance << "\n";
  if (!v.verified)
    ctx.out << kRecordForgedMessage << "\n";
  else if (!v.match.match)
    ctx.out << kDifferentPictureMessage << "\n";
}

int RunRead(const RobustOptions& opt, Context& ctx) {
  KeyPair keys;
  if (!ReadKey(opt.key_file, false, keys.key, keys.again, ctx)) return kExitFailed;
  Image image;
  if (!LoadInput(opt.in, image, ctx)) return kExitFailed;
  std::unique_ptr<Catalogue> catalogue;
  if (opt.catalogue_option->count()) {
    catalogue = OpenCatalogue(opt.catalogue, ctx);
    if (!catalogue) return kExitFailed;
  }
  const RobustReadResult r = ReadRobustMark(image, keys.key);
  if (!r.ok) {
    ctx.err << r.message << "\n";
    return kExitFailed;
  }
  // Without a catalogue the verdict is never filled in, and both places that print it test for the
  // catalogue first.
  CatalogueVerdict verdict;
  if (catalogue && !JudgeReading(*catalogue, image, r, verdict, ctx)) return kExitFailed;
  if (opt.json) {
    // The JSON carries the angle as measured, without the rounding to zero of the text form. A
    // picture without a readable identifier gets a null id and still exits with success.
    nlohmann::json j = {{"found", r.found},
                        {"id", r.found ? nlohmann::json(FormatRobustId(r.id)) : nlohmann::json()},
                        {"score", r.score},
                        {"angle", r.angle},
                        {"scale", r.scale}};
    if (catalogue) j["catalogue"] = VerdictJson(verdict);
    if (r.unreadable) j["unreadable"] = true;
    PrintJson(ctx, j);
    return kExitOk;
  }
  // A turn of a few thousandths of a degree prints as 0.00, not -0.00.
  const double angle = std::fabs(r.angle) < 0.005 ? 0.0 : r.angle;
  char figures[96];
  std::snprintf(figures, sizeof figures, "score: %.2f\nangle: %.2f\nscale: %.4f\n", r.score, angle,
                r.scale);
  ctx.out << (r.found        ? "id: " + FormatRobustId(r.id)
              : r.unreadable ? std::string(kRobustUnreadableText)
                             : std::string("No watermark found"))
          << "\n"
          << figures;
  // The test on found keeps "record: none in the catalogue" from appearing for a picture that gave
  // no identifier to look up.
  if (catalogue && r.found) PrintVerdict(verdict, ctx);
  return kExitOk;
}

}  // namespace

// CLI11 writes parsed values straight into the fields of opt, so the object has to live until the
// runner is called; the runner's shared pointer sees to that. ctx is held by reference and must
// outlive the runner. Both subcommands bind to the same fields, which works because exactly one of
// them may be given.
Runner AddRobust(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<RobustOptions>();
  sub.require_subcommand(1, 1);

  CLI::App* embed = sub.add_subcommand(
      "embed",
      "Mark IN with a 64-bit identifier under the key at the target PSNR; writes OUT "
      "in the format its name gives and prints the PSNR reached");
  AddKeyFile(*embed, *opt);
  embed
      ->add_option("--id", opt->id,
                   "The identifier, 16 hexadecimal digits, or auto: a fresh one the catalogue "
                   "holds no record of")
      ->required()
      ->check(kHex16);
  opt->catalogue_option = embed->add_option(
      "--catalogue", opt->catalogue,
      std::string(kCatalogueHelp) +
          "; OUT is recorded there (also with --id auto or any of --owner, --rights, --note)");
  AddRecordOptions(*embed, opt->record);
  embed->add_option("--psnr", opt->psnr, "Target PSNR in dB against IN (30 to 50, default 40)")
      ->check(CLI::Range(kRobustMinPsnr, kRobustMaxPsnr));
  embed->add_flag("--force", opt->force,
                  "Mark IN even when it already carries a mark under the key (which it then "
                  "refuses, naming the identifier found)");
  embed->add_option("IN", opt->in, "Image to mark")->required();
  embed->add_option("OUT", opt->out, "Marked image, - for standard output")->required();
  embed->add_option("--format", opt->format,
                    "Output format name instead of OUT's extension (standard output: default "
                    "the input's format)");
  embed->add_flag("--json", opt->json, kOutputReportHelp);

  CLI::App* read =
      sub.add_subcommand("read",
                         "Look for the mark made with the key in IN and print the identifier or "
                         "\"No watermark found\" (exit 0 either way)");
  AddKeyFile(*read, *opt);
  read->add_option("IN", opt->in, "Image to read")->required();
  read->add_flag("--json", opt->json,
                 "Print one JSON object (found, id or null, score, angle, scale; unreadable: "
                 "true when a mark under the key is there but its identifier cannot be read; "
                 "with --catalogue the catalogue's record and whether the picture matches it)");
  CLI::Option* read_catalogue = read->add_option(
      "--catalogue", opt->catalogue,
      std::string(kCatalogueHelp) +
          "; the record of the identifier found, and whether IN is the catalogued picture");

  return [opt, embed, read, read_catalogue, &ctx]() {
    if (embed->parsed())
      return ReportFailure(ctx, opt->json, RunEmbed(*opt, ctx), "robust", opt->in, opt->out);
    if (read->parsed()) {
      // CLI11 counts occurrences per option, and until here the pointer is embed's. Without the
      // swap, a --catalogue given to read would go unnoticed.
      opt->catalogue_option = read_catalogue;
      return RunRead(*opt, ctx);
    }
    return kExitUsage;
  };
}

}  // namespace lorvessan::cli
