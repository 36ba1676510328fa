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
#include "base/worker_pool.h"
#include "cli/batch_plan.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/cli_host.h"
#include "cli/json_output.h"
#include "cli/mark_options.h"
#include "cli/options.h"
#include "crypto/password.h"
#include "crypto/payload_cipher.h"
#include "watermark/batch_engine.h"
#include "watermark/batch_request.h"
#include "watermark/mass.h"
#include "watermark/mixer.h"
#include "watermark/robust_dialogs.h"
#include "watermark/sealed_commands.h"
#include "watermark/seed.h"
#include "watermark/text.h"

namespace lorvessan::cli {

namespace {

// Every batch type by its name and its aliases, for the option's check.
std::map<std::string, int> BatchTypeChoices() {
  std::map<std::string, int> choices;
  for (const MarkRow& row : MarkRows()) {
    if (row.batch_type == kMassNone) continue;
    choices[row.name] = row.batch_type;
    for (const char* alias : row.aliases)
      if (alias) choices[alias] = row.batch_type;
  }
  return choices;
}

// The name help shows for a type: the one the rest of the command line uses for that mark (its
// subcommand, robustness --marks), which the table gives as the first alias. The batch name stays
// accepted and is what the JSON rows carry, as scripts expect.
std::string ShownTypeName(const MarkRow& row) { return row.aliases[0] ? row.aliases[0] : row.name; }

// "text|blend|lsb1|...", then the other spellings accepted.
std::string BatchTypeHelp() {
  std::string names, aliases;
  for (const MarkRow& row : MarkRows()) {
    if (row.batch_type == kMassNone) continue;
    const std::string shown = ShownTypeName(row);
    names += (names.empty() ? "" : "|") + shown;
    std::vector<std::string> others;
    if (shown != row.name) others.push_back(row.name);
    for (const char* alias : row.aliases)
      if (alias && shown != alias) others.push_back(alias);
    for (const std::string& other : others)
      aliases += (aliases.empty() ? "" : ", ") + other + " for " + shown;
  }
  return names + " (also accepted, the same marks: " + aliases +
         "; a JSON row's \"type\" keeps the batch name, key1 for lsb1 and so on)";
}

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
  // Kept because 0 is a valid seed: only the option's count tells a given 0 from a missing one.
  CLI::Option* seed_option = nullptr;
  int jobs = 0;
  std::vector<std::string> files;
  std::string files_from;
  bool nul = false;
  std::string shard_text;
  // Written by the check on --shard, which parses the argument; shard_text only holds it as typed.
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

// A count, a rate and the time left on one line of a terminal; nothing at all elsewhere.
class Progress {
 public:
  Progress(Context& ctx, size_t total, const Shard& shard)
      : out_(ctx.progress), total_(total), shard_(shard) {}
  void Step() {
    ++done_;
    if (!out_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done_ < total_ && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? double(done_) / seconds : 0;
    const double left = rate > 0 ? double(total_ - done_) / rate : 0;
    char line[160];
    std::snprintf(line, sizeof line,
                  "\r\033[Kbatch %zu/%zu: %zu/%zu files, %.0f files/s, %02d:%02d left", shard_.k,
                  shard_.n, done_, total_, rate, int(left) / 60, int(left) % 60);
    *out_ << line << std::flush;
  }
  ~Progress() {
    if (out_ && done_ > 0) *out_ << "\r\033[K" << std::flush;
  }

 private:
  std::ostream* out_;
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
    // The empty list is stored before the folder is read, so a folder that cannot be opened, such
    // as an output folder not made yet, counts as holding no temporaries and is not tried again.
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
      // The error code form keeps a temporary that cannot be removed from ending the run.
      if (IsAtomicWriteTemporaryOf(name, target)) fs::remove(out.parent_path() / name, ec);
    }
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> temporaries_;
};

// Records each file of a robust run with --id auto in the catalogue. A file done again (a
// resumed run, a retried shard) keeps the identifier of its earlier record, so the catalogue
// holds one record per output whatever happened before; the marked bytes are the same again.
// Files are marked on several workers at once: the catalogue is used under one lock, the
// encoding that gives the output's checksum runs outside it.
class CatalogueRecorder : public RobustRecorder {
 public:
  CatalogueRecorder(Catalogue& catalogue, const RecordOptions& options, const std::string& key)
      : catalogue_(catalogue), options_(options), key_(key) {}

  bool Choose(const BatchItem& item, uint64_t& id, std::string& why) override {
    std::lock_guard lock(mutex_);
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
    return catalogue_.DrawFreshId(id, why);
  }

  bool Marked(const BatchItem& item, uint64_t id, bool& retry, std::string& why) override {
    std::vector<uint8_t> bytes;
    if (!item.image.Encode(bytes, item.out_format)) {
      why = item.image.GetLastError();
      return false;
    }
    const std::string sha256 = Sha256Hex(bytes.data(), bytes.size());
    bytes = {};
    std::unique_lock lock(mutex_);
    Pending& p = pending_[item.index];
    p.id = id;
    if (p.earlier) {
      // The earlier record stands as it is when the bytes are the same; other bytes (another
      // key or strength) need an identifier of their own.
      retry = sha256 != p.earlier_sha256;
      p.confirm = !retry;
      return !retry;
    }
    CatalogueRecord record = p.record;
    lock.unlock();
    record.id = id;
    record.output_sha256 = sha256;
    FingerprintPicture(item.image, record);
    lock.lock();
    if (!catalogue_.WritePending(record, why)) return false;
    pending_[item.index].confirm = true;
    return true;
  }

  void Saved(const BatchItem& item, bool ok) override {
    std::lock_guard lock(mutex_);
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
  std::mutex mutex_;
  std::unordered_map<size_t, Pending> pending_;
  std::string error_;
};

// One file of the shard in list order: one the run marks, or one an earlier run did.
struct ShardFile {
  size_t position;  // in the whole list, from 0
  bool skipped;
  std::string path;                   // of a skipped file
  std::optional<JournalEntry> entry;  // of a skipped file
};

// One run of `batch`. Its steps, in order: Refusal checks the options alone, Plan reads and
// checks the list and opens the journal, Ask turns the options into the request (telling why
// not, as the desktop's questions would), then the engine marks the files while Next hands it
// the shard's names and OnRow prints, journals and counts each finished one, and Summarise
// closes the run.
class BatchCommand {
 public:
  BatchCommand(const BatchOptions& opt, Context& ctx)
      : opt_(opt),
        ctx_(ctx),
        row_(*BatchMarkNamed(opt.type)),
        type_(row_.batch_type),
        names_(opt.files, opt.nul),
        host_(ctx.err) {}

  int Run() {
    if (int refused = Refusal(); refused != kExitOk) return refused;
    if (int refused = Plan(); refused != kExitOk) return refused;
    Progress progress(ctx_, in_shard_, opt_.shard);
    progress_ = &progress;
    if (Ask()) {
      BatchHooks hooks;
      hooks.next = [this](std::string& path) { return Next(path); };
      hooks.carried_in = [this](size_t i) { return CarriedIn(i); };
      hooks.on_row = [this](const BatchItem& item, const MassRow& row) { OnRow(item, row); };
      const BatchOutcome outcome = RunBatchRequest(request_, hooks);
      if (!outcome.closing.empty()) message_ = outcome.closing;
    }
    PrintSkipped();
    progress_ = nullptr;
    return Summarise();
  }

 private:
  Host& host() { return host_; }
  bool Visible() const { return type_ == kMassText || type_ == kMassImage; }

  // The checks of the options alone: kExitOk, or the exit status of the refusal (the message
  // already on stderr). A missing option is a usage error; a key file that cannot be read fails
  // the operation, with the status `lsb` gives it.
  int Refusal() {
    // Here and not in the engine: glibc cannot undo it, and the desktop lives on after a run.
    UseFewMallocArenas();
    // Decoding, marking, saving and the passes within them share one pool of this size.
    SetSharedPoolThreads(unsigned(opt_.jobs));
    if (opt_.files.empty() && opt_.files_from.empty()) {
      ctx_.err << "batch needs FILE arguments or --files-from\n";
      return kExitUsage;
    }
    if (opt_.files_from == "-" && opt_.key.key_file == "-") {
      ctx_.err << "--files-from - and --key-file - cannot both read standard input\n";
      return kExitUsage;
    }
    if (!opt_.journal.empty() && Visible() && opt_.output_dir.empty()) {
      ctx_.err << "--journal needs --output-dir for --type " << opt_.type
               << ": it replaces its files, so a rerun could mark a marked file twice\n";
      return kExitUsage;
    }
    switch (type_) {
      case kMassText:
        if (opt_.text.words.empty()) {
          ctx_.err << "--text is required for --type text\n";
          return kExitUsage;
        }
        WarnUnmappedCharacters(opt_.text.words, ctx_);
        return kExitOk;
      case kMassImage:
        if (opt_.insert.empty()) {
          ctx_.err << "--insert is required for --type image\n";
          return kExitUsage;
        }
        if (opt_.position == "corner") {
          ctx_.err << "--position corner is for text only\n";
          return kExitUsage;
        }
        return kExitOk;
      case kMassKey1:
      case kMassKey2:
        if (opt_.payload.empty() || opt_.key.cipher.empty() || opt_.key.key_file.empty()) {
          ctx_.err << "--payload, --cipher and --key-file are required for --type " << opt_.type
                   << "\n";
          return kExitUsage;
        }
        return ReadKey(opt_.key.key_file, true, keys_.key, keys_.again, ctx_) ? kExitOk
                                                                              : kExitFailed;
      case kMassSealed:
        if (opt_.payload.empty() || opt_.key.key_file.empty()) {
          ctx_.err << "--payload and --key-file are required for --type sealed\n";
          return kExitUsage;
        }
        return ReadKey(opt_.key.key_file, true, keys_.key, keys_.again, ctx_) ? kExitOk
                                                                              : kExitFailed;
      case kMassRobust:
        if (opt_.robust_id.empty() || opt_.key.key_file.empty()) {
          ctx_.err << "--id and --key-file are required for --type robust\n";
          return kExitUsage;
        }
        if (opt_.robust_id != "auto" && (opt_.catalogue_option->count() || opt_.record.Given())) {
          ctx_.err << "--catalogue, --owner, --rights and --note need --id auto: one identifier "
                      "a file\n";
          return kExitUsage;
        }
        return ReadKey(opt_.key.key_file, true, keys_.key, keys_.again, ctx_) ? kExitOk
                                                                              : kExitFailed;
      case kMassPatchwork:
        if (opt_.seed_option->count() == 0) {
          ctx_.err << "--seed is required for --type patchwork\n";
          return kExitUsage;
        }
        return kExitOk;
    }
    return kExitUsage;
  }

  // Reads and checks the list, and opens the journal.
  int Plan() {
    std::string error;
    if (!opt_.files_from.empty() && !names_.Open(opt_.files_from, error)) {
      ctx_.err << error << "\n";
      return kExitFailed;
    }
    rule_ = OutputRule{opt_.output_dir, Visible() ? "" : ".bmp"};
    names_.on_temporary = [this](const std::string& name) {
      ctx_.err << "Skipped '" << name << "': the temporary file of an interrupted write\n";
    };
    size_t listed = 0;
    if (std::string problem = CheckTargets(names_, rule_, &listed); !problem.empty()) {
      ctx_.err << problem << "\n";
      return names_.Error().empty() ? kExitUsage : kExitFailed;
    }
    names_.on_temporary = nullptr;
    in_shard_ = (listed + opt_.shard.n - opt_.shard.k) / opt_.shard.n;
    journaled_ = !opt_.journal.empty();
    rerun_ = journaled_ && std::filesystem::exists(opt_.journal);
    if (journaled_ && !journal_.Open(opt_.journal, error)) {
      ctx_.err << error << "\n";
      return kExitFailed;
    }
    names_.Rewind();
    return kExitOk;
  }

  // The request of the options. False once the reason is on stderr: the run then marks nothing.
  bool Ask() {
    request_.type = type_;
    request_.jobs = opt_.jobs > 0 ? opt_.jobs : DefaultBatchJobs();
    request_.output_dir = opt_.output_dir;
    request_.checksums = opt_.json || journaled_;
    switch (type_) {
      case kMassText:
        request_.stamp.m_text = Utf8ToWindows1252(opt_.text.words);
        request_.stamp.m_red = uint8_t(opt_.text.color[0]);
        request_.stamp.m_green = uint8_t(opt_.text.color[1]);
        request_.stamp.m_blue = uint8_t(opt_.text.color[2]);
        request_.stamp.m_position = kTextPositions.at(opt_.position);
        return true;
      case kMassImage:
        request_.blend.m_position = kBlendPositions.at(opt_.position);
        request_.blend.m_type = kBlendOps.at(opt_.image.op);
        request_.blend.m_alpha = opt_.image.alpha;
        // Blending with an image that did not load would rewrite every file unchanged.
        if (!request_.inserted.Load(opt_.insert, kFormatUnknown)) {
          host().MessageBox(opt_.insert + ": " + request_.inserted.GetLastError());
          message_ = "Blending completed";
          return false;
        }
        return true;
      case kMassKey1:
      case kMassKey2: {
        std::vector<uint8_t> payload;
        if (!ReadBatchPayload(host(), type_, opt_.payload, payload)) return false;
        KeyPair typed;  // lower case, as the desktop's key fields deliver every key
        SetKeyText(typed.key, keys_.key);
        SetKeyText(typed.again, keys_.again);
        const CipherMethod method = CipherOfName(opt_.key.cipher);
        Result<void> done = CheckEncryptionKey(method, typed.key, typed.again);
        if (done) done = EncryptBatchPayload(std::move(payload), method, typed.key, request_);
        if (!done) host().MessageBox(done.message());
        return bool(done);
      }
      case kMassPatchwork:
        // Both spellings of a seed give the same generator state.
        request_.patchwork_seed = uint32_t(opt_.seed);
        return true;
      case kMassSealed:
        if (!ReadBatchPayload(host(), type_, opt_.payload, request_.file)) return false;
        request_.file_name = std::filesystem::path(opt_.payload).filename().string();
        // Taken as read: a sealed file's key keeps its letter case.
        if (keys_.key.empty()) {
          host().MessageBox(kMsgSealedKeyEmpty, kSealedCaption, MessageIcon::kExclamation);
          return false;
        }
        if (keys_.key != keys_.again) {
          host().MessageBox(kMsgSealedKeysDiffer, kSealedCaption, MessageIcon::kExclamation);
          return false;
        }
        request_.key = keys_.key;
        return true;
      case kMassRobust: {
        // Taken as read: the robust key keeps its letter case.
        robustembed fields;
        const bool recorded = opt_.robust_id == "auto";
        // With auto the catalogue gives every file its own; the field's stands unused.
        fields.m_id = recorded ? "0000000000000000" : opt_.robust_id;
        fields.m_key = keys_.key;
        fields.m_rekey = keys_.again;
        fields.m_psnr = opt_.robust_psnr;
        if (const std::string problem = fields.Problem(); !problem.empty()) {
          host().MessageBox(problem);
          return false;
        }
        request_.robust_id = *ParseRobustId(fields.m_id);
        ParseRobustPsnr(fields.m_psnr, request_.robust_psnr);
        request_.key = keys_.key;
        if (recorded) {
          catalogue_ = OpenCatalogue(opt_.catalogue, ctx_);
          if (!catalogue_) return false;
          std::string why;
          if (!catalogue_->LoadKey(why)) {
            ctx_.err << why << "\n";
            return false;
          }
          recorder_ = std::make_unique<CatalogueRecorder>(*catalogue_, opt_.record, keys_.key);
          request_.robust_recorder = recorder_.get();
        }
        return true;
      }
    }
    return false;
  }

  // The shard's next name to mark. The list is read as the run goes: this runs on the engine's
  // threads, the rows on this one; the queue between them holds the files read but not yet
  // reported.
  bool Next(std::string& path) {
    for (std::string name; names_.Next(name);) {
      const size_t pos = position_++;
      if (pos % opt_.shard.n != opt_.shard.k - 1) continue;
      const std::string output = rule_.For(name);
      std::lock_guard lock(mutex_);
      // A file an earlier run finished is skipped; the next one starts from the state it
      // handed on, so a resumed run writes what one run would.
      if (journaled_ && journal_.Done(name, output)) {
        skipped_before_ = journal_.Find(name);
        queue_.push_back({pos, true, name, skipped_before_});
        continue;
      }
      if (skipped_before_ && skipped_before_->carried)
        carried_in_[taken_] = *skipped_before_->carried;
      skipped_before_.reset();
      ++taken_;
      if (rerun_) stale_.ClearFor(output);
      queue_.push_back({pos, false, {}, std::nullopt});
      path = std::move(name);
      return true;
    }
    return false;
  }

  std::optional<uint64_t> CarriedIn(size_t i) {
    std::lock_guard lock(mutex_);
    auto it = carried_in_.find(i);
    if (it == carried_in_.end()) return std::nullopt;
    const uint64_t state = it->second;
    carried_in_.erase(it);
    return state;
  }

  void Print(const nlohmann::json& row, const std::string& text) {
    if (opt_.json)
      PrintJson(ctx_, row);
    else
      ctx_.out << text << '\n';
  }

  nlohmann::json JsonRow(const std::string& path, size_t position, const std::string& status,
                         bool skipped) const {
    return {{"path", path},
            {"position", position},
            {"shard", opt_.shard.k},
            {"shard_count", opt_.shard.n},
            {"type", row_.name},
            {"status", status},
            {"marked", status == kMassStatusSuccess},
            {"skipped", skipped}};
  }

  // Rows of skipped files go out in their place in the list.
  void PrintSkipped() {
    for (;;) {
      ShardFile file;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || !queue_.front().skipped) return;
        file = std::move(queue_.front());
        queue_.pop_front();
      }
      ++files_;
      ++skipped_;
      ++marked_;
      nlohmann::json json = JsonRow(file.path, file.position + 1, kMassStatusSuccess, true);
      json["output"] = file.entry->output;
      if (!file.entry->checksum.empty()) {
        json["size"] = file.entry->size;
        json["checksum"] = file.entry->checksum;
      }
      Print(json, file.path + '\t' + row_.label + '\t' + kMassStatusSuccess + " (done before)");
      if (progress_) progress_->Step();
    }
  }

  void OnRow(const BatchItem& item, const MassRow& row) {
    // The save failure is told as the file's path, a separator (the error text starts with a
    // word, "Cannot write", that would run into the path) and the library's error text.
    if (!item.save_ok) host().MessageBox(item.path + ": " + item.save_error);
    PrintSkipped();
    size_t pos;
    {
      std::lock_guard lock(mutex_);
      pos = queue_.front().position;
      queue_.pop_front();
    }
    const bool ok = row.status == kMassStatusSuccess;
    ++files_;
    if (ok) ++marked_;
    nlohmann::json json = JsonRow(row.path, pos + 1, row.status, false);
    if (ok) {
      json["output"] = item.out_path;
      if (!item.out_checksum.empty()) {
        json["size"] = item.out_size;
        json["checksum"] = item.out_checksum;
      }
    } else {
      json["error"] = item.error.empty() ? row.status : item.error;
    }
    Print(json, row.path + '\t' + row.type_label + '\t' + row.status);
    ctx_.out.flush();
    if (progress_) progress_->Step();
    if (journaled_ && journal_ok_) {
      JournalEntry entry;
      entry.done = ok;
      entry.size = item.out_size;
      entry.checksum = item.out_checksum;
      entry.output = ok ? item.out_path : "";
      entry.carried = item.carried;
      std::string error;
      if (!journal_.Append(row.path, entry, error)) {
        ctx_.err << error << "\n";
        journal_ok_ = false;
      }
    }
  }

  int Summarise() {
    std::string error;
    if (recorder_ && !recorder_->Error().empty()) ctx_.err << recorder_->Error() << "\n";
    if (journaled_ && journal_ok_ && !journal_.Flush(error)) {
      ctx_.err << error << "\n";
      journal_ok_ = false;
    }
    // A list that could not be read to its end shortened the run: that is no success.
    const bool list_ok = names_.Error().empty();
    if (!list_ok) ctx_.err << names_.Error() << "\n";
    // A run refused before any file marked none of them.
    const bool all_marked = marked_ == in_shard_ && journal_ok_ && list_ok;
    if (opt_.json) {
      PrintJson(ctx_, {{"summary", true},
                       {"message", message_},
                       {"shard", opt_.shard.k},
                       {"shard_count", opt_.shard.n},
                       {"files", in_shard_},
                       {"marked", marked_},
                       {"failed", files_ - marked_},
                       {"not_reached", in_shard_ - files_},
                       {"skipped", skipped_},
                       {"ok", all_marked}});
    } else {
      ctx_.out << message_ << '\n';
    }
    return all_marked ? kExitOk : kExitFailed;
  }

  const BatchOptions& opt_;
  Context& ctx_;
  const MarkRow& row_;
  const int type_;
  NameList names_;
  CliHost host_;  // tells the refusals and save failures as the desktop's message boxes would
  KeyPair keys_;
  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<CatalogueRecorder> recorder_;
  BatchRequest request_;
  std::string message_ = "No active watermarks";
  OutputRule rule_;
  size_t in_shard_ = 0;
  bool journaled_ = false, rerun_ = false, journal_ok_ = true;
  BatchJournal journal_;
  Progress* progress_ = nullptr;

  // Shared between the engine's threads (Next, CarriedIn) and the rows.
  std::mutex mutex_;
  std::deque<ShardFile> queue_;
  std::unordered_map<size_t, uint64_t> carried_in_;  // by the run's own numbering
  size_t position_ = 0, taken_ = 0;
  std::optional<JournalEntry> skipped_before_;
  StaleTemporaries stale_;

  size_t files_ = 0, marked_ = 0, skipped_ = 0;
};

}  // namespace

Runner AddBatch(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<BatchOptions>();
  static const std::map<std::string, int> kTypes = BatchTypeChoices();
  sub.add_option("--type", opt->type, BatchTypeHelp())->required()->check(ChoiceOf(kTypes));
  // Each type reads only its own group; one --position serves both stamps.
  AddPositionOption(sub, opt->position, Placement::kTextOrImage);
  AddTextStampOptions(*sub.add_option_group("text", "Options of --type text"), opt->text, false);
  CLI::App& image = *sub.add_option_group("image", "Options of --type blend (or image)");
  image.add_option("--insert", opt->insert, "Image to blend into every file");
  AddImageStampOptions(image, opt->image);
  CLI::App& key = *sub.add_option_group(
      "key",
      "Options of --type lsb1 and lsb2 (hide: --payload and --key-file; robust: --key-file)");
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
  return [opt, &ctx]() { return BatchCommand(*opt, ctx).Run(); };
}

}  // namespace lorvessan::cli
