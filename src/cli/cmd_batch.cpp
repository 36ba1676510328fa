// batch: one watermark on many files, with the decoding and encoding spread over workers.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <unordered_map>

#include "base/file_io.h"
#include "base/memory.h"
#include "cli/batch_plan.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/cli_host.h"
#include "cli/json_output.h"
#include "cli/mark_options.h"
#include "cli/options.h"
#include "crypto/password.h"
#include "watermark/batch_engine.h"
#include "watermark/mass.h"
#include "watermark/mixer.h"
#include "watermark/robust_dialogs.h"
#include "watermark/sealed_commands.h"
#include "watermark/seed.h"
#include "watermark/text.h"

namespace lorvessan::cli {

namespace {

const std::map<std::string, int> kBatchTypes = {
    {"text", kMassText},    {"image", kMassImage},         {"key1", kMassKey1},
    {"key2", kMassKey2},    {"patchwork", kMassPatchwork}, {"sealed", kMassSealed},
    {"robust", kMassRobust}};

struct BatchOptions {
  std::string type;
  std::string position = "center";
  TextStampOptions text;
  std::string insert;
  ImageStampOptions image;
  std::string payload;
  KeyOptions key;
  int64_t seed = 0;
  std::string robust_id;
  std::string robust_psnr = "40";
  std::string catalogue;
  CLI::Option* catalogue_option = nullptr;
  RecordOptions record;
  CLI::Option* seed_option = nullptr;
  int jobs = 0;
  std::vector<std::string> files;
  std::string files_from;
  bool nul = false;
  std::string shard_text;
  Shard shard;
  std::string output_dir;
  std::string journal;
  bool json = false;
};

constexpr const char* kShardHelp =
    "Take only the files whose position in the list is K modulo N (1 <= K <= N); N runs with "
    "K = 1..N cover the list once. The text colour and the patchwork sequence carry over from "
    "file to file within a shard only, so those two types give other files as N shards than as "
    "one run; the others give the same bytes";

const char* TypeLabel(int type) {
  switch (type) {
    case kMassText:
      return "Visible-Text";
    case kMassImage:
      return "Visible-Image";
    case kMassPatchwork:
      return "Invisible-Patchwork";
    case kMassSealed:
      return "Invisible-Sealed file";
    case kMassRobust:
      return "Invisible-Robust blind";
    default:
      return "Invisible-LSB based";
  }
}

// A count, a rate and the time left on one line of a terminal; nothing at all elsewhere.
class Progress {
 public:
  Progress(Context& ctx, size_t total, const Shard& shard)
      : on_(&ctx.err == &std::cerr && ::isatty(STDERR_FILENO)), total_(total), shard_(shard) {}
  void Step() {
    ++done_;
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done_ < total_ && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? double(done_) / seconds : 0;
    const double left = rate > 0 ? double(total_ - done_) / rate : 0;
    std::fprintf(stderr, "\r\033[Kbatch %zu/%zu: %zu/%zu files, %.0f files/s, %02d:%02d left",
                 shard_.k, shard_.n, done_, total_, rate, int(left) / 60, int(left) % 60);
    std::fflush(stderr);
  }
  ~Progress() {
    if (on_ && done_ > 0) std::fputs("\r\033[K", stderr);
  }

 private:
  bool on_;
  size_t total_, done_ = 0;
  Shard shard_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), shown_;
};

// A kill -9 during a save leaves that save's temporary file beside its output. A rerun clears
// those of the outputs it is about to write, and no others: another shard may be writing its own
// files in the same folder. Each folder is listed once.
class StaleTemporaries {
 public:
  void ClearFor(const std::string& output) {
    namespace fs = std::filesystem;
    const fs::path out(output);
    const std::string folder = out.parent_path().string();
    auto [it, fresh] = temporaries_.try_emplace(folder);
    if (fresh) {
      std::error_code ec;
      for (auto e = fs::directory_iterator(folder.empty() ? "." : folder, ec);
           !ec && e != fs::directory_iterator(); e.increment(ec)) {
        std::string name = e->path().filename().string();
        if (IsAtomicWriteTemporary(name)) it->second.push_back(std::move(name));
      }
    }
    const std::string target = out.filename().string();
    for (const std::string& name : it->second) {
      std::error_code ec;
      if (IsAtomicWriteTemporaryOf(name, target)) fs::remove(out.parent_path() / name, ec);
    }
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> temporaries_;
};

nlohmann::json Row(const std::string& path, size_t position, const Shard& shard, const char* type,
                   const std::string& status, bool skipped, const std::string& output,
                   uint64_t size, const std::string& checksum) {
  nlohmann::json row = {{"path", path},
                        {"position", position},
                        {"shard", shard.k},
                        {"shard_count", shard.n},
                        {"type", type},
                        {"status", status},
                        {"marked", status == kMassStatusSuccess},
                        {"skipped", skipped}};
  if (status == kMassStatusSuccess) {
    row["output"] = output;
    if (!checksum.empty()) {
      row["size"] = size;
      row["checksum"] = checksum;
    }
  }
  return row;
}

// Records each file of a robust run with --id auto in the catalogue. A file done again (a
// resumed run, a retried shard) keeps the identifier of its earlier record, so the catalogue
// holds one record per output whatever happened before; the marked bytes are the same again.
class CatalogueRecorder : public RobustRecorder {
 public:
  CatalogueRecorder(Catalogue& catalogue, const RecordOptions& options, const std::string& key)
      : catalogue_(catalogue), options_(options), key_(key) {}

  bool Choose(const BatchItem& item, uint64_t& id, std::string& why) override {
    Pending& p = pending_[item.index];
    if (!p.looked) {
      p.looked = true;
      p.record = NewRecord(options_, item.path, key_);
      p.record.output = Absolute(item.out_path);
      CatalogueRecord earlier;
      bool found = false;
      if (!catalogue_.LookupByPaths(p.record.source, p.record.output, earlier, found, why))
        return false;
      if (found) {
        p.earlier = true;
        p.earlier_sha256 = earlier.output_sha256;
        id = earlier.id;
        return true;
      }
    } else {
      p.earlier = false;
    }
    if (!catalogue_.DrawFreshId(id, why)) return false;
    return true;
  }

  bool Marked(const BatchItem& item, uint64_t id, bool& retry, std::string& why) override {
    Pending& p = pending_[item.index];
    std::vector<uint8_t> bytes;
    if (!item.image.Encode(bytes, item.out_format)) {
      why = item.image.GetLastError();
      return false;
    }
    const std::string sha256 = Sha256Hex(bytes.data(), bytes.size());
    if (p.earlier) {
      // The earlier record stands as it is when the bytes are the same; other bytes (another
      // key or strength) need an identifier of their own.
      retry = sha256 != p.earlier_sha256;
      p.id = id;
      p.confirm = !retry;
      return !retry;
    }
    p.record.id = id;
    p.record.output_sha256 = sha256;
    FingerprintPicture(item.image, p.record);
    if (!catalogue_.WritePending(p.record, why)) return false;
    p.id = id;
    p.confirm = true;
    return true;
  }

  void Saved(const BatchItem& item, bool ok) override {
    auto it = pending_.find(item.index);
    if (it == pending_.end()) return;
    // A pending record whose output is in place counts already; confirming saves the check.
    std::string why;
    if (ok && it->second.confirm && !catalogue_.Confirm(it->second.id, why) && error_.empty())
      error_ = why;
    pending_.erase(it);
  }

  /// The first fault of a confirmation, "" when there was none.
  const std::string& Error() const { return error_; }

 private:
  struct Pending {
    bool looked = false, earlier = false, confirm = false;
    std::string earlier_sha256;
    uint64_t id = 0;
    CatalogueRecord record;
  };
  static std::string Absolute(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
  }

  Catalogue& catalogue_;
  const RecordOptions& options_;
  const std::string& key_;
  std::unordered_map<size_t, Pending> pending_;
  std::string error_;
};

// The answers a person gives once at the start of a run, for the run's type: kExitOk, or the
// exit status of the refusal (the message already on stderr). A missing option is a usage error;
// a key file that cannot be read fails the operation, with the status `lsb` gives it.
int ScriptRun(const BatchOptions& opt, int type, CliHost& host, KeyPair& keys, Context& ctx) {
  switch (type) {
    case kMassText:
      if (opt.text.words.empty()) {
        ctx.err << "--text is required for --type text\n";
        return kExitUsage;
      }
      WarnUnmappedCharacters(opt.text.words, ctx);
      AnswerTextStamp(host, opt.text, opt.position);
      return kExitOk;
    case kMassImage:
      if (opt.insert.empty()) {
        ctx.err << "--insert is required for --type image\n";
        return kExitUsage;
      }
      if (opt.position == "corner") {
        ctx.err << "--position corner is for text only\n";
        return kExitUsage;
      }
      AnswerImageStamp(host, opt.image, opt.position, opt.insert);
      return kExitOk;
    case kMassKey1:
    case kMassKey2:
      if (opt.payload.empty() || opt.key.cipher.empty() || opt.key.key_file.empty()) {
        ctx.err << "--payload, --cipher and --key-file are required for --type " << opt.type
                << "\n";
        return kExitUsage;
      }
      if (!ReadKey(opt.key.key_file, true, keys.key, keys.again, ctx)) return kExitFailed;
      host.AnswerOpenFile(opt.payload);
      AnswerEmbedKey(host, keys, opt.key.cipher);
      return kExitOk;
    case kMassSealed:
      if (opt.payload.empty() || opt.key.key_file.empty()) {
        ctx.err << "--payload and --key-file are required for --type sealed\n";
        return kExitUsage;
      }
      if (!ReadKey(opt.key.key_file, true, keys.key, keys.again, ctx)) return kExitFailed;
      host.AnswerOpenFile(opt.payload);
      // Typed as read: a sealed file's key keeps its letter case.
      host.AnswerDialog(sealkey::kId, [&keys](Dialog& d) {
        auto& dialog = static_cast<sealkey&>(d);
        dialog.m_key = keys.key;
        dialog.m_rekey = keys.again;
        return kIdOk;
      });
      return kExitOk;
    case kMassRobust:
      if (opt.robust_id.empty() || opt.key.key_file.empty()) {
        ctx.err << "--id and --key-file are required for --type robust\n";
        return kExitUsage;
      }
      if (!ReadKey(opt.key.key_file, true, keys.key, keys.again, ctx)) return kExitFailed;
      // Typed as read: the robust key keeps its letter case.
      host.AnswerDialog(robustembed::kId, [&opt, &keys](Dialog& d) {
        auto& dialog = static_cast<robustembed&>(d);
        // With auto the catalogue gives every file its own; the dialog's stands unused.
        dialog.m_id = opt.robust_id == "auto" ? "0000000000000000" : opt.robust_id;
        dialog.m_key = keys.key;
        dialog.m_rekey = keys.again;
        dialog.m_psnr = opt.robust_psnr;
        return kIdOk;
      });
      return kExitOk;
    case kMassPatchwork:
      if (opt.seed_option->count() == 0) {
        ctx.err << "--seed is required for --type patchwork\n";
        return kExitUsage;
      }
      AnswerSeed(host, opt.seed);
      return kExitOk;
  }
  return kExitUsage;
}

// One file of the shard in list order: one the run marks, or one an earlier run did.
struct ShardFile {
  size_t position;  // in the whole list, from 0
  bool skipped;
  std::string path;                     // of a skipped file
  const JournalEntry* entry = nullptr;  // of a skipped file
};

int RunBatch(const BatchOptions& opt, Context& ctx) {
  // Here and not in the engine: glibc cannot undo it, and the desktop lives on after a run.
  UseFewMallocArenas();
  const int type = kBatchTypes.at(opt.type);
  const bool visible = type == kMassText || type == kMassImage;
  if (opt.files.empty() && opt.files_from.empty()) {
    ctx.err << "batch needs FILE arguments or --files-from\n";
    return kExitUsage;
  }
  if (opt.files_from == "-" && opt.key.key_file == "-") {
    ctx.err << "--files-from - and --key-file - cannot both read standard input\n";
    return kExitUsage;
  }
  if (!opt.journal.empty() && visible && opt.output_dir.empty()) {
    ctx.err << "--journal needs --output-dir for --type " << opt.type
            << ": it replaces its files, so a rerun could mark a marked file twice\n";
    return kExitUsage;
  }
  const bool auto_id = type == kMassRobust && opt.robust_id == "auto";
  if (!auto_id && (opt.catalogue_option->count() || opt.record.Given())) {
    ctx.err << "--catalogue, --owner, --rights and --note need --type robust --id auto: one "
               "identifier a file\n";
    return kExitUsage;
  }
  CliHost host(ctx.err);
  KeyPair keys;
  if (int refused = ScriptRun(opt, type, host, keys, ctx); refused != kExitOk) return refused;
  std::unique_ptr<Catalogue> catalogue;
  std::unique_ptr<CatalogueRecorder> recorder;
  if (auto_id) {
    catalogue = OpenCatalogue(opt.catalogue, ctx);
    if (!catalogue) return kExitFailed;
    std::string why;
    if (!catalogue->LoadKey(why)) {
      ctx.err << why << "\n";
      return kExitFailed;
    }
    recorder = std::make_unique<CatalogueRecorder>(*catalogue, opt.record, keys.key);
  }
  NameList names(opt.files, opt.nul);
  std::string error;
  if (!opt.files_from.empty() && !names.Open(opt.files_from, error)) {
    ctx.err << error << "\n";
    return kExitFailed;
  }
  const OutputRule rule{opt.output_dir, visible ? "" : ".bmp"};
  names.on_temporary = [&ctx](const std::string& name) {
    ctx.err << "Skipped '" << name << "': the temporary file of an interrupted write\n";
  };
  size_t listed = 0;
  if (std::string problem = CheckTargets(names, rule, &listed); !problem.empty()) {
    ctx.err << problem << "\n";
    return kExitUsage;
  }
  names.on_temporary = nullptr;
  const Shard shard = opt.shard;

  BatchJournal journal;
  const bool journaled = !opt.journal.empty();
  const bool rerun = journaled && std::filesystem::exists(opt.journal);
  if (journaled && !journal.Open(opt.journal, error)) {
    ctx.err << error << "\n";
    return kExitFailed;
  }

  // The list is read as the run goes. The source runs on the engine's threads, the rows on this
  // one; the queue between them holds the files read but not yet reported.
  std::mutex mutex;
  std::deque<ShardFile> queue;
  std::unordered_map<size_t, uint64_t> carried_in;  // by the run's own numbering
  size_t position = 0, taken = 0;
  const JournalEntry* skipped_before = nullptr;
  StaleTemporaries stale;
  names.Rewind();
  auto next = [&](std::string& path) {
    for (std::string name; names.Next(name);) {
      const size_t pos = position++;
      if (pos % shard.n != shard.k - 1) continue;
      const std::string output = rule.For(name);
      std::lock_guard lock(mutex);
      // A file an earlier run finished is skipped; the next one starts from the state it
      // handed on, so a resumed run writes what one run would.
      if (journaled && journal.Done(name, output)) {
        skipped_before = journal.Find(name);
        queue.push_back({pos, true, name, skipped_before});
        continue;
      }
      if (skipped_before && skipped_before->carried) carried_in[taken] = *skipped_before->carried;
      skipped_before = nullptr;
      ++taken;
      if (rerun) stale.ClearFor(output);
      queue.push_back({pos, false, {}, nullptr});
      path = std::move(name);
      return true;
    }
    return false;
  };

  const char* label = TypeLabel(type);
  size_t files = 0, marked = 0, skipped = 0;
  bool journal_ok = true;
  const size_t in_shard = (listed + shard.n - shard.k) / shard.n;
  Progress progress(ctx, in_shard, shard);
  auto print = [&](const nlohmann::json& row, const std::string& text) {
    if (opt.json)
      PrintJson(ctx, row);
    else
      ctx.out << text << '\n';
  };
  // Rows of skipped files go out in their place in the list.
  auto print_skipped = [&] {
    for (;;) {
      ShardFile file;
      {
        std::lock_guard lock(mutex);
        if (queue.empty() || !queue.front().skipped) return;
        file = std::move(queue.front());
        queue.pop_front();
      }
      ++files;
      ++skipped;
      ++marked;
      print(Row(file.path, file.position + 1, shard, label, kMassStatusSuccess, true,
                file.entry->output, file.entry->size, file.entry->checksum),
            file.path + '\t' + label + '\t' + kMassStatusSuccess + " (done before)");
      progress.Step();
    }
  };
  mass dialog;
  dialog.m_type = type;
  dialog.m_jobs = opt.jobs > 0 ? opt.jobs : DefaultBatchJobs();
  dialog.m_output_dir = opt.output_dir;
  dialog.m_keep_rows = false;
  dialog.m_checksums = opt.json || journaled;
  dialog.m_robust_recorder = recorder.get();
  dialog.m_next_target = next;
  dialog.m_carried_in = [&](size_t i) -> std::optional<uint64_t> {
    std::lock_guard lock(mutex);
    auto it = carried_in.find(i);
    if (it == carried_in.end()) return std::nullopt;
    const uint64_t state = it->second;
    carried_in.erase(it);
    return state;
  };
  dialog.m_on_row = [&](const BatchItem& item, const MassRow& row) {
    print_skipped();
    size_t pos;
    {
      std::lock_guard lock(mutex);
      pos = queue.front().position;
      queue.pop_front();
    }
    const bool ok = row.status == kMassStatusSuccess;
    ++files;
    if (ok) ++marked;
    print(Row(row.path, pos + 1, shard, label, row.status, false, item.out_path, item.out_size,
              item.out_checksum),
          row.path + '\t' + row.type_label + '\t' + row.status);
    ctx.out.flush();
    progress.Step();
    if (journaled && journal_ok) {
      JournalEntry entry;
      entry.done = ok;
      entry.size = item.out_size;
      entry.checksum = item.out_checksum;
      entry.output = ok ? item.out_path : "";
      entry.carried = item.carried;
      if (!journal.Append(row.path, entry, error)) {
        ctx.err << error << "\n";
        journal_ok = false;
      }
    }
  };
  dialog.OnStart(host);
  print_skipped();
  if (journaled && journal_ok && !journal.Flush(error)) {
    ctx.err << error << "\n";
    journal_ok = false;
  }
  if (recorder && !recorder->Error().empty()) ctx.err << recorder->Error() << "\n";
  // A run the key dialog ended before any file marked none of them.
  const bool all_marked = marked == in_shard && journal_ok;
  if (opt.json) {
    PrintJson(ctx, {{"summary", true},
                    {"message", dialog.m_message},
                    {"shard", shard.k},
                    {"shard_count", shard.n},
                    {"files", in_shard},
                    {"marked", marked},
                    {"failed", files - marked},
                    {"not_reached", in_shard - files},
                    {"skipped", skipped},
                    {"ok", all_marked}});
  } else {
    ctx.out << dialog.m_message << '\n';
  }
  return all_marked ? kExitOk : kExitFailed;
}

}  // namespace

Runner AddBatch(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<BatchOptions>();
  sub.add_option("--type", opt->type, "text|image|key1|key2|patchwork|sealed|robust")
      ->required()
      ->check(ChoiceOf(kBatchTypes));
  // Each type reads only its own group; one --position serves both stamps.
  AddPositionOption(sub, opt->position, Placement::kTextOrImage);
  AddTextStampOptions(*sub.add_option_group("text", "Options of --type text"), opt->text, false);
  CLI::App& image = *sub.add_option_group("image", "Options of --type image");
  image.add_option("--insert", opt->insert, "Image to blend into every file");
  AddImageStampOptions(image, opt->image);
  CLI::App& key = *sub.add_option_group(
      "key",
      "Options of --type key1 and key2 (sealed: --payload and --key-file; robust: --key-file)");
  key.add_option("--payload", opt->payload, kPayloadHelp);
  AddKeyOptions(key, opt->key, false);
  opt->seed_option =
      AddSeedOption(*sub.add_option_group("patchwork", "Options of --type patchwork"), opt->seed);
  CLI::App& robust = *sub.add_option_group("robust", "Options of --type robust (and --key-file)");
  robust.add_option("--id", opt->robust_id,
                    "The identifier, 16 hexadecimal digits, or auto: a fresh one for every file, "
                    "recorded in the catalogue");
  robust.add_option("--psnr", opt->robust_psnr, "Target PSNR in dB (30 to 50, default 40)");
  opt->catalogue_option = robust.add_option(
      "--catalogue", opt->catalogue,
      std::string(kCatalogueHelp) + "; with --id auto every file is recorded there");
  AddRecordOptions(robust, opt->record);
  sub.add_option("--jobs", opt->jobs, "Workers decoding and encoding (default: the cores)")
      ->check(CLI::Range(1, 256));
  sub.add_option("FILE", opt->files, "Files to mark, in this order");
  sub.add_option("--files-from", opt->files_from,
                 "Also mark the files named in this list, one a line (- reads standard input)")
      ->type_name("LIST");
  sub.add_flag("-0,--null", opt->nul, "The names of --files-from are separated by NUL bytes");
  sub.add_option("--shard", opt->shard_text, kShardHelp)
      ->check([opt](const std::string& text) {
        return ParseShard(text, opt->shard) ? std::string() : "expected K/N with 1 <= K <= N";
      })
      ->type_name("K/N");
  sub.add_option("--output-dir", opt->output_dir,
                 "Write every marked file under this folder, at the input's path (an absolute "
                 "path without its leading /), instead of over or beside the input")
      ->type_name("DIR");
  sub.add_option(
         "--journal", opt->journal,
         "Append each finished file to this journal; a rerun skips the files it lists "
         "as done whose output is still there, and does the others again (one journal a shard)")
      ->type_name("FILE");
  sub.add_flag("--json", opt->json, "One JSON object per file (JSON Lines), then a summary object");
  return [opt, &ctx]() { return RunBatch(*opt, ctx); };
}

}  // namespace lorvessan::cli
