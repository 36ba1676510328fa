// scan: the robust mark read from many files or web addresses, each checked against the
// catalogue, one line (or JSON object) per picture, for finding where one's photos appear.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "base/worker_pool.h"
#include "cli/batch_plan.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "net/webgrab.h"

namespace lorvessan::cli {

namespace {

// Reads the robust mark from a list of pictures, local or fetched, and prints what the catalogue
// says of them. Names are drawn in small chunks; workers fetch, decode and read a chunk's pictures
// in parallel, then a single thread judges and prints them in list order. Workers share just the
// key, which they do not change, and each fills its own entry, errors included. A picture that
// fails is reported and counted while the scan goes on, but a catalogue failure ends it at once.
struct ScanOptions {
  std::vector<std::string> sources;
  std::string files_from;
  std::string key_file;
  std::string catalogue;
  int jobs = 0;
  bool json = false;
};

bool IsAddress(const std::string& source) {
  return source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;
}

// One picture of the scan: read on a worker, judged and printed in list order.
struct Scanned {
  std::string path;
  std::string error;  // the picture could not be had or read
  Image image;
  RobustReadResult reading;
};

void ReadOne(Scanned& s, const std::string& key) {
  if (IsAddress(s.path)) {
    // The downloader's own bound, or less where the decoders would refuse a larger file.
    CWebGrab grab;
    grab.m_maxBytes = std::min<uint64_t>(Image::MaxFileBytes(), CWebGrab::kDefaultMaxBytes);
    std::string body;
    if (!grab.GetFile(s.path, body)) {
      // Errors are stored and not printed, because several threads run this at once; RunScan
      // prints them in order.
      s.error = grab.GetErrorMessage();
      return;
    }
    if (!s.image.Decode(reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
      s.error = s.image.GetLastError();
      return;
    }
  } else if (!s.image.Load(s.path, kFormatUnknown)) {
    s.error = s.path + ": " + s.image.GetLastError();
    return;
  }
  s.reading = ReadRobustMark(s.image, key);
  // A failed reading ends up in the same field as a failed download or decode, so RunScan has one
  // thing to test.
  if (!s.reading.ok) s.error = s.reading.message;
}

int RunScan(const ScanOptions& opt, Context& ctx) {
  if (opt.sources.empty() && opt.files_from.empty()) {
    ctx.err << "scan needs FILE or URL arguments or --files-from\n";
    return kExitUsage;
  }
  // Both would draw from one stream, and the first reader would take lines meant for the other.
  if (opt.files_from == "-" && opt.key_file == "-") {
    ctx.err << "--files-from - and --key-file - cannot both read standard input\n";
    return kExitUsage;
  }
  KeyPair keys;
  if (!ReadKey(opt.key_file, false, keys.key, keys.again, ctx)) return kExitFailed;
  std::unique_ptr<Catalogue> catalogue = OpenCatalogue(opt.catalogue, ctx);
  if (!catalogue) return kExitFailed;
  NameList names(opt.sources, false);
  std::string error;
  if (!opt.files_from.empty() && !names.Open(opt.files_from, error)) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  // The option's range check starts at 1, so 0 can only be the default and stands for the
  // hardware's threads.
  const unsigned jobs = opt.jobs > 0 ? unsigned(opt.jobs) : HardwareThreads();
  size_t unreadable = 0;
  bool more = true;
  // A few pictures per worker at a time: the scan's memory does not grow with its list.
  while (more) {
    std::vector<Scanned> chunk;
    // The size is tested before Next is called, so a full chunk does not draw a name and lose it.
    // With 4 jobs a chunk holds up to 8 pictures; a list of exactly 8 leaves more true, and the
    // next pass gets an empty chunk and ends the loop.
    for (std::string name; chunk.size() < 2 * jobs && (more = names.Next(name));)
      chunk.push_back({name, {}, {}, {}});
    // The loop below reads the entries without locks, so it relies on the workers being done when
    // this returns.
    ParallelFor(chunk.size(), jobs, [&](size_t i) { ReadOne(chunk[i], keys.key); });
    for (Scanned& s : chunk) {
      CatalogueVerdict verdict;
      if (!s.error.empty()) {
        ++unreadable;
        ctx.err << s.error << "\n";
      } else if (!JudgeReading(*catalogue, s.image, s.reading, verdict, ctx)) {
        return kExitFailed;
      }
      // An empty error is required first, so a picture that could not be read is neither found nor
      // matched, whatever its reading holds.
      const bool found = s.error.empty() && s.reading.found;
      const bool match = found && verdict.recorded && verdict.match.match;
      if (opt.json) {
        nlohmann::json j = {
            {"path", s.path},
            {"found", found},
            {"id", found ? nlohmann::json(FormatRobustId(s.reading.id)) : nlohmann::json()},
            {"match", match},
            {"record", verdict.recorded ? RecordJson(verdict.record) : nlohmann::json()}};
        if (found && verdict.recorded) j["distance"] = verdict.match.distance;
        if (!s.error.empty()) j["error"] = s.error;
        PrintJson(ctx, j);
      } else {
        // The last column is decided in order: blank without an identifier, then no record, then a
        // forged record, and after that whether the picture matches. A record that fails
        // verification is reported as such even when the picture matches it.
        ctx.out << s.path << '\t'
                << (!s.error.empty() ? std::string("Cannot read")
                    : found          ? FormatRobustId(s.reading.id)
                                     : std::string("No watermark found"))
                << '\t'
                << (!found              ? ""
                    : !verdict.recorded ? "not in the catalogue"
                    : !verdict.verified ? kRecordForgedMessage
                    : match             ? "matches its record"
                                        : kDifferentPictureMessage)
                << '\n';
      }
      // Flushed per picture, so a program reading from a pipe sees results during a long scan.
      ctx.out.flush();
    }
  }
  // One unreadable picture is enough for the failing status; a picture without a mark does not
  // count as one.
  return unreadable ? kExitFailed : kExitOk;
}

}  // namespace

// The runner keeps opt alive, since parsing fills it after this function has returned; ctx is held
// by reference and must outlive the runner.
Runner AddScan(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<ScanOptions>();
  sub.add_option("SOURCE", opt->sources, "Picture files, or http:// and https:// addresses")
      ->type_name("FILE|URL");
  sub.add_option("--files-from", opt->files_from,
                 "Also scan the files or addresses of this list, one a line (- reads standard "
                 "input)")
      ->type_name("LIST");
  sub.add_option("--key-file", opt->key_file,
                 "File whose first line is the key, taken as typed; - reads it from standard "
                 "input")
      ->required();
  sub.add_option("--catalogue", opt->catalogue, kCatalogueHelp);
  sub.add_option("--jobs", opt->jobs, "Pictures read at once (default: the cores)")
      ->check(CLI::Range(1, 256));
  sub.add_flag("--json", opt->json,
               "One JSON object per picture (JSON Lines): path, found, id, match, record");
  sub.footer(
      "Prints one tab-separated line per picture: its path, the identifier found or \"No "
      "watermark found\", and what the catalogue says. Exit status 1 when a picture could not "
      "be read (the others are still scanned).");
  return [opt, &ctx]() { return RunScan(*opt, ctx); };
}

}  // namespace lorvessan::cli
