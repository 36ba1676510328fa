// catalogue list | show | export | import | verify: the records of marked pictures.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>

#include "base/file_io.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/json_output.h"

namespace lorvessan::cli {

namespace {

// Builds the catalogue subcommands and runs the one chosen on the command line. AddCatalogue binds
// the options of the subcommands to one shared CatalogueOptions and returns a Runner, which asks
// after parsing which subcommand was given and calls its Run function. Each Run function opens the
// catalogue, works on it through ForEach, Lookup or Import, writes results to ctx.out and reasons
// to ctx.err, and returns the exit code. Export writes CSV under a header line or JSON Lines, and
// import takes both forms back, telling them apart line by line.
struct CatalogueOptions {
  std::string catalogue;
  std::string owner, since, id, file;
  bool json = false;
};

// An import is a list of records, far below this.
constexpr uint64_t kMaxImportBytes = uint64_t{4} << 30;

int RunList(const CatalogueOptions& opt, Context& ctx) {
  // Checked before the catalogue is opened, so a malformed date ends as a usage error whatever
  // state the catalogue is in. An empty value means the option was not given and goes into the
  // filter as it is.
  if (!opt.since.empty() && !IsCatalogueDate(opt.since)) {
    ctx.err << "--since takes a date such as 2027-01-04 or 2027-01-04T06:00:00Z\n";
    return kExitUsage;
  }
  std::unique_ptr<Catalogue> catalogue = OpenCatalogue(opt.catalogue, ctx);
  if (!catalogue) return kExitFailed;
  CatalogueFilter filter;
  filter.owner = opt.owner;
  filter.since = opt.since;
  std::string error;
  const bool ok = catalogue->ForEach(
      filter,
      [&](CatalogueRecord& r) {
        if (opt.json)
          PrintJson(ctx, RecordJson(r));
        else
          ctx.out << FormatRobustId(r.id) << '\t' << r.created << '\t' << r.owner << '\t'
                  << r.source << '\t' << r.output << '\n';
        // Tells ForEach whether the stream still takes output: false once a write to ctx.out has
        // failed.
        return bool(ctx.out);
      },
      error);
  // Records printed before the failure stay printed, so a caller has to look at the exit code
  // before it relies on the listing.
  if (!ok) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int RunShow(const CatalogueOptions& opt, Context& ctx) {
  const std::optional<uint64_t> id = ParseRobustId(opt.id);
  // The length is checked besides the parse, so a short form such as 1f is refused even if it
  // parses as a number.
  if (!id || opt.id.size() != 16) {
    ctx.err << "the identifier must be 16 hexadecimal digits\n";
    return kExitUsage;
  }
  std::unique_ptr<Catalogue> catalogue = OpenCatalogue(opt.catalogue, ctx);
  if (!catalogue) return kExitFailed;
  CatalogueRecord r;
  bool found = false;
  std::string error;
  // Two different outcomes: a false return is a lookup that failed, with its reason in error,
  // while found stays false when the lookup ran and matched nothing.
  if (!catalogue->Lookup(*id, r, found, error)) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  if (!found) {
    ctx.err << "The catalogue holds no record of " << FormatRobustId(*id) << "\n";
    return kExitFailed;
  }
  // A signature that does not hold does not fail this command. It is only reported, as "verified"
  // in JSON or good/BAD in text, and the exit code stays kExitOk; RunVerify is the one that turns
  // it into a failure.
  const bool verified = VerifyRecord(r);
  if (opt.json) {
    nlohmann::json j = RecordJson(r);
    j["verified"] = verified;
    PrintJson(ctx, j);
    return kExitOk;
  }
  ctx.out << "id: " << FormatRobustId(r.id) << "\ncreated: " << r.created << "\nowner: " << r.owner
          << "\nrights: " << r.rights << "\nnote: " << r.note << "\nsource: " << r.source
          << "\noutput: " << r.output << "\noutput_sha256: " << r.output_sha256
          << "\nsize: " << r.width << " x " << r.height
          << "\nfingerprint: " << FormatRobustId(r.fingerprint)
          << "\nkey_fingerprint: " << r.key_fingerprint << "\nversion: " << r.version
          << "\nsigner: " << r.signer << "\nsignature: " << (verified ? "good" : "BAD") << "\n";
  return kExitOk;
}

int RunExport(const CatalogueOptions& opt, Context& ctx) {
  std::unique_ptr<Catalogue> catalogue = OpenCatalogue(opt.catalogue, ctx);
  if (!catalogue) return kExitFailed;
  // Written even for an empty catalogue. RunImport skips any line equal to this header.
  if (!opt.json) ctx.out << CsvHeader() << '\n';
  std::string error;
  const bool ok = catalogue->ForEach(
      {},
      [&](CatalogueRecord& r) {
        if (opt.json)
          PrintJson(ctx, RecordJson(r));
        else
          ctx.out << RecordCsv(r) << '\n';
        return bool(ctx.out);
      },
      error);
  if (!ok) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int RunImport(const CatalogueOptions& opt, Context& ctx) {
  std::vector<uint8_t> bytes;
  std::string error;
  // Read before the catalogue is opened, so a file that cannot be read or is over the limit ends
  // the run without touching the catalogue.
  if (!ReadWholeFile(opt.file, bytes, error, kMaxImportBytes)) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  std::unique_ptr<Catalogue> catalogue = OpenCatalogue(opt.catalogue, ctx);
  if (!catalogue) return kExitFailed;
  // A copy: bytes lives on to the end of the function, so the file is held in memory twice during
  // the import.
  const std::string text(bytes.begin(), bytes.end());
  size_t added = 0, present = 0, refused = 0, number = 0;
  // Walks the lines by offset. For "a\nb" the first pass takes 0 to 1 and sets start to 2; the
  // second finds no line end, takes up to the size, 3, and sets start to 4, which ends the loop. A
  // last line without a line end is thus still read.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines and headers are skipped, so messages give the line's true place
    // in the file, from 1.
    ++number;
    // Must come before the comparison with the header, which a trailing CR would make fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == CsvHeader()) continue;
    CatalogueRecord record;
    bool ok = false;
    // The line is not empty here, so its first character exists. The choice is made for each line,
    // so one file may mix both forms.
    if (line[0] == '{') {
      // With false as the last argument the parser throws nothing and returns a discarded value,
      // so a broken line is refused under its number and the import goes on.
      const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      ok = !j.is_discarded() && RecordFromJson(j, record, error);
      if (j.is_discarded()) error = "not JSON";
    } else {
      ok = RecordFromCsv(line, record, error);
    }
    bool fresh = false;
    // Import's answer replaces that of the parse, so a record it refuses is counted and reported
    // like a line that could not be read.
    if (ok) ok = catalogue->Import(record, fresh, error);
    if (!ok) {
      ctx.err << opt.file << ":" << number << ": " << error << "\n";
      ++refused;
      continue;
    }
    ++(fresh ? added : present);
  }
  ctx.out << added << " records added, " << present << " already there, " << refused
          << " refused\n";
  // One refused line is enough to fail the run, though the records accepted before and after it
  // have been imported.
  return refused ? kExitFailed : kExitOk;
}

int RunVerify(const CatalogueOptions& opt, Context& ctx) {
  std::unique_ptr<Catalogue> catalogue = OpenCatalogue(opt.catalogue, ctx);
  if (!catalogue) return kExitFailed;
  size_t records = 0, bad = 0;
  std::string error;
  const bool ok = catalogue->ForEach(
      {},
      [&](CatalogueRecord& r) {
        ++records;
        if (!VerifyRecord(r)) {
          ++bad;
          ctx.out << FormatRobustId(r.id) << ": the signature does not match the record\n";
        }
        // Goes on after a bad record, so that one run names them all.
        return true;
      },
      error);
  if (!ok) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  ctx.out << records << " records, " << bad << " failing their signature\n";
  // An empty catalogue passes: 0 records, 0 failing.
  return bad ? kExitFailed : kExitOk;
}

}  // namespace

Runner AddCatalogue(CLI::App& sub, Context& ctx) {
  // CLI11 keeps references to these fields until it parses, and the Runner holds the shared
  // pointer, so the Runner must be kept until parsing is done.
  auto opt = std::make_shared<CatalogueOptions>();
  sub.require_subcommand(1, 1);
  auto with_catalogue = [&](CLI::App* app) {
    app->add_option("--catalogue", opt->catalogue, kCatalogueHelp);
    return app;
  };
  CLI::App* list = with_catalogue(
      sub.add_subcommand("list", "One line per record: identifier, time, owner, source, output"));
  list->add_option("--owner", opt->owner, "Only the records of this owner");
  list->add_option("--since", opt->since, "Only the records made on or after this date")
      ->type_name("DATE");
  list->add_flag("--json", opt->json, "One JSON object per record (JSON Lines)");
  CLI::App* show = with_catalogue(sub.add_subcommand("show", "Every field of one record"));
  show->add_option("ID", opt->id, "The identifier, 16 hexadecimal digits")->required();
  show->add_flag("--json", opt->json, "One JSON object, with whether its signature holds");
  CLI::App* exported = with_catalogue(
      sub.add_subcommand("export", "Every record, signed, as CSV (JSON Lines with --json)"));
  exported->add_flag("--json", opt->json, "JSON Lines instead of CSV");
  CLI::App* imported = with_catalogue(sub.add_subcommand(
      "import", "Add the records of an export (CSV or JSON Lines) whose signatures hold"));
  imported->add_option("FILE", opt->file, "An export")->required();
  CLI::App* verify = with_catalogue(
      sub.add_subcommand("verify", "Check every record's signature; exit 1 when any fails"));
  // Copies opt and the subcommand pointers, which sub owns, and refers to ctx; both sub and ctx
  // must outlive the Runner.
  return [=, &ctx]() {
    if (list->parsed()) return RunList(*opt, ctx);
    if (show->parsed()) return RunShow(*opt, ctx);
    if (exported->parsed()) return RunExport(*opt, ctx);
    if (imported->parsed()) return RunImport(*opt, ctx);
    if (verify->parsed()) return RunVerify(*opt, ctx);
    return kExitUsage;
  };
}

}  // namespace lorvessan::cli
