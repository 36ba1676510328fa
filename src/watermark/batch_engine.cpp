#include "watermark/batch_engine.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <xxhash.h>

#include <cstdio>
#include <filesystem>

#include "base/file_io.h"
#include "base/memory.h"
#include "base/worker_pool.h"

namespace lorvessan {

namespace {

void LoadItem(BatchItem& item) {
  item.image.Load(item.path, kFormatUnknown);  // the result is judged by the marking step
  item.loaded = true;
}

namespace fs = std::filesystem;

bool Inside(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// Makes the folders an output under its root needs, and checks that no symbolic link (a folder
// on the way, or the file itself) leads the write out of the root.
bool PrepareOutputUnderRoot(const BatchItem& item, std::string& error) {
  std::error_code ec;
  const fs::path out(item.out_path);
  fs::create_directories(out.parent_path(), ec);
  if (ec) {
    error = ": Cannot make the folder '" + out.parent_path().string() + "': " + ec.message();
    return false;
  }
  const fs::path root = fs::canonical(item.out_root, ec);
  const fs::path parent = ec ? fs::path() : fs::canonical(out.parent_path(), ec);
  if (ec || !Inside(parent, root) || fs::is_symlink(fs::symlink_status(out))) {
    error = ": Refused to write '" + item.out_path + "' outside the output folder '" +
            item.out_root + "'";
    return false;
  }
  return true;
}

void SaveItem(BatchItem& item, bool checksum) {
  if (!item.save || !item.image.IsValid()) return;
  if (!item.out_root.empty() && !PrepareOutputUnderRoot(item, item.save_error)) {
    item.save_ok = false;
    return;
  }
  item.save_ok = item.image.Save(item.out_path, item.out_format);
  if (!item.save_ok) item.save_error = item.image.GetLastError();
  if (item.save_ok && checksum) item.out_checksum = FileChecksum(item.out_path, item.out_size);
}

// Every file allocates and frees an image-sized buffer. With the allocator's defaults such a
// buffer goes back to the kernel when it is freed, so the next file faults all its pages in
// again, and in a process of many threads each unmapping interrupts them all: with 15 workers
// that cost a third of the run. During a run freed buffers stay with the allocator for the next
// file; afterwards the spare memory is handed back and the settings found in force (see
// base/memory.h) are put back. Runs that overlap (two batch windows) share one tuning: the first
// to start sets it, the last to finish restores it. When the environment tuned malloc, runs
// leave it alone.
class KeepFreedMemory {
 public:
  KeepFreedMemory() {
    std::lock_guard lock(Mutex());
    if (runs_++ == 0 && (restore_ = MallocSettingsInForce()))
      SetMallocSettings({32 << 20, 512 << 20, 32 << 20});
  }
  ~KeepFreedMemory() {
    std::lock_guard lock(Mutex());
    if (--runs_ == 0 && restore_) {
      SetMallocSettings(*restore_);
      restore_.reset();
#if defined(__GLIBC__)
      malloc_trim(0);
#endif
    }
  }
  KeepFreedMemory(const KeepFreedMemory&) = delete;
  KeepFreedMemory& operator=(const KeepFreedMemory&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static inline int runs_ = 0;
  static inline std::optional<MallocSettings> restore_;
};

// One run over many files on the shared worker pool. Its steps, in the order a file meets them:
// StartDecodes takes the next names from the source and queues their decodes while there is
// room, Decode loads a file on a worker, MarkInOrder marks each file on the calling thread in
// file order, Save writes it on a worker (saves go before decodes: each one frees an image and
// so makes room for the next decode), Finish frees its image and gives the room to the next
// decode, and ReportInOrder reports each finished file in file order. Only the files between
// the last reported and the last started are held, so a list of a million names costs no more
// than one of a thousand.
class BatchPipeline {
 public:
  BatchPipeline(const BatchEngine::Source& next, int jobs, bool checksums, bool any_order,
                const BatchEngine::Step& mark, const BatchEngine::Step& report,
                const std::function<void()>& while_waiting)
      : next_(next),
        checksums_(checksums),
        any_order_(any_order),
        mark_(mark),
        report_(report),
        while_waiting_(while_waiting),
        limit_(size_t(jobs) + 1) {}

  /// Runs every file; returns the most decoded images held at once.
  size_t Run() {
    {
      std::lock_guard lock(mutex_);
      StartDecodes();
    }
    for (size_t i = 0; !any_order_; ++i) {
      if (!MarkInOrder(i)) break;
      ReportInOrder(i + 1);
    }
    ReportInOrder(SIZE_MAX, true);
    tasks_.Wait();
    return most_held_;
  }

 private:
  enum class Stage { kQueued, kLoaded, kMarked, kSaved };

  // The window: items_[0] is file number first_, the oldest not yet reported. Workers get the
  // item itself, which stays where it is while the window moves.
  BatchItem* Item(size_t i) { return items_[i - first_].get(); }
  Stage& StageOf(size_t i) { return stage_[i - first_]; }

  // Queues decodes while there is room; called with the mutex held.
  void StartDecodes() {
    while (!exhausted_ && alive_ < limit_) {
      auto item = std::make_unique<BatchItem>();
      if (!next_(item->path)) {
        exhausted_ = true;
        stage_done_.notify_all();
        return;
      }
      const size_t i = submitted_++;
      item->index = i;
      most_held_ = std::max(most_held_, ++alive_);
      BatchItem* raw = item.get();
      items_.push_back(std::move(item));
      stage_.push_back(Stage::kQueued);
      tasks_.Submit([this, i, raw] { Decode(i, *raw); });
    }
  }

  void Decode(size_t i, BatchItem& item) {
    LoadItem(item);
    if (any_order_) {
      // Waiting for the files before it would leave this file's room idle: with every image
      // in order, one slow decode holds up every worker.
      mark_(item);
      Save(i, item);
      return;
    }
    std::lock_guard lock(mutex_);
    StageOf(i) = Stage::kLoaded;
    stage_done_.notify_all();
  }

  // False when the source has no file i.
  bool MarkInOrder(size_t i) {
    BatchItem* item;
    {
      std::unique_lock lock(mutex_);
      if (!WaitFor(lock, i, Stage::kLoaded)) return false;
      item = Item(i);
    }
    mark_(*item);
    if (item->save && item->image.IsValid()) {
      {
        std::lock_guard lock(mutex_);
        StageOf(i) = Stage::kMarked;
      }
      tasks_.Submit([this, i, item] { Save(i, *item); }, /*urgent=*/true);
    } else {
      Finish(i, *item);
    }
    return true;
  }

  void Save(size_t i, BatchItem& item) {
    SaveItem(item, checksums_);
    Finish(i, item);
  }

  // Decoded images alive at once: one for each worker and the one being marked. An image dies
  // as soon as it is saved, outside the lock; the in-order report needs only the item's status.
  void Finish(size_t i, BatchItem& item) {
    item.image = Image();
    std::lock_guard lock(mutex_);
    StageOf(i) = Stage::kSaved;
    --alive_;
    StartDecodes();
    stage_done_.notify_all();
  }

  // Reports the finished files before `upto` in file order; with wait, waits for each one's save.
  void ReportInOrder(size_t upto, bool wait = false) {
    std::unique_lock lock(mutex_);
    while (reported_ < upto) {
      if (wait && !WaitFor(lock, reported_, Stage::kSaved)) return;
      if (reported_ >= submitted_ || StageOf(reported_) != Stage::kSaved) return;
      std::unique_ptr<BatchItem> item = std::move(items_.front());
      lock.unlock();
      report_(*item);
      item.reset();
      lock.lock();
      items_.pop_front();
      stage_.pop_front();
      ++first_;
      ++reported_;
    }
  }

  // Waits until file i reaches stage s; false when the source ended before file i.
  bool WaitFor(std::unique_lock<std::mutex>& lock, size_t i, Stage s) {
    for (;;) {
      if (i < submitted_ && StageOf(i) >= s) return true;
      if (i >= submitted_ && exhausted_) return false;
      if (stage_done_.wait_for(lock, std::chrono::milliseconds(30)) == std::cv_status::timeout) {
        lock.unlock();
        tasks_.RethrowFailure();  // a decode or save that threw never reaches its stage
        if (while_waiting_) while_waiting_();
        lock.lock();
      }
    }
  }

  const BatchEngine::Source& next_;
  const bool checksums_;
  const bool any_order_;
  const BatchEngine::Step& mark_;
  const BatchEngine::Step& report_;
  const std::function<void()>& while_waiting_;

  std::mutex mutex_;
  std::condition_variable stage_done_;
  std::deque<std::unique_ptr<BatchItem>> items_;
  std::deque<Stage> stage_;
  const size_t limit_;
  size_t first_ = 0, alive_ = 0, submitted_ = 0, reported_ = 0, most_held_ = 0;
  bool exhausted_ = false;
  // Last, so its tasks are done or skipped before the state they use goes.
  TaskGroup tasks_;
};

}  // namespace

int DefaultBatchJobs() { return int(SharedPoolThreads()); }

void BatchEngine::Run(const std::vector<std::string>& paths, const Step& mark, const Step& report,
                      const std::function<void()>& while_waiting) {
  size_t next = 0;
  Run(
      [&](std::string& path) {
        if (next == paths.size()) return false;
        path = paths[next++];
        return true;
      },
      mark, report, while_waiting);
}

void BatchEngine::Run(const Source& next, const Step& mark, const Step& report,
                      const std::function<void()>& while_waiting) {
  most_held_ = 0;
  if (jobs_ <= 1) {
    for (size_t i = 0;; ++i) {
      BatchItem item;
      if (!next(item.path)) return;
      most_held_ = 1;
      item.index = i;
      LoadItem(item);
      mark(item);
      SaveItem(item, checksums_);
      report(item);
    }
  }
  KeepFreedMemory keep_freed_memory;
  most_held_ =
      BatchPipeline(next, jobs_, checksums_, any_order_, mark, report, while_waiting).Run();
}

std::string OutputUnder(const std::string& dir, const std::string& input) {
  fs::path rel = fs::path(input).lexically_normal();
  if (rel.is_absolute()) rel = rel.relative_path();
  if (rel.empty() || *rel.begin() == ".." || rel == "." || !rel.has_filename()) return "";
  return (fs::path(dir) / rel).string();
}

std::string FileChecksum(const std::string& path, uint64_t& size) {
  std::vector<uint8_t> bytes;
  std::string error;
  size = 0;
  if (!ReadWholeFile(path, bytes, error, Image::MaxFileBytes())) return "";
  size = bytes.size();
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  char hex[33];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return hex;
}

}  // namespace lorvessan
