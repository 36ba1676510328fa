#include "watermark/batch_engine.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace lorvessan {

namespace {

void LoadItem(BatchItem& item) {
  item.image.Load(item.path, kFormatUnknown);  // the result is judged by the marking step
  item.loaded = true;
}

void SaveItem(BatchItem& item) {
  if (!item.save || !item.image.IsValid()) return;
  item.save_ok = item.image.Save(item.out_path, item.out_format);
  if (!item.save_ok) item.save_error = item.image.GetLastError();
}

enum class Stage { kQueued, kLoaded, kMarked, kSaved };

// Every file allocates and frees an image-sized buffer. With the allocator's defaults such a
// buffer goes back to the kernel when it is freed, so the next file faults all its pages in
// again, and in a process of many threads each unmapping interrupts them all: with 15 workers
// that cost a third of the run. During a run freed buffers stay with the allocator for the next
// file; afterwards the spare memory is handed back.
class KeepFreedMemory {
 public:
  KeepFreedMemory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, 32 << 20);
#endif
  }
  ~KeepFreedMemory() {
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, 0);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    malloc_trim(0);
#endif
  }
  KeepFreedMemory(const KeepFreedMemory&) = delete;
  KeepFreedMemory& operator=(const KeepFreedMemory&) = delete;
};

}  // namespace

int DefaultBatchJobs() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

void BatchEngine::Run(const std::vector<std::string>& paths, const Step& mark, const Step& report,
                      const std::function<void()>& while_waiting) {
  most_held_ = 0;
  if (jobs_ <= 1) {
    most_held_ = paths.empty() ? 0 : 1;
    for (size_t i = 0; i < paths.size(); ++i) {
      BatchItem item;
      item.index = i;
      item.path = paths[i];
      LoadItem(item);
      mark(item);
      SaveItem(item);
      report(item);
    }
    return;
  }

  KeepFreedMemory keep_freed_memory;
  std::mutex mutex;
  std::condition_variable work_ready, stage_done;
  // Saves go first: each one frees an image and so makes room for the next load.
  std::deque<std::function<void()>> saves, loads;
  bool stopping = false;
  std::vector<std::unique_ptr<BatchItem>> items(paths.size());
  std::vector<Stage> stage(paths.size(), Stage::kQueued);

  std::vector<std::thread> workers;
  for (int w = 0; w < jobs_; ++w) {
    workers.emplace_back([&] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(mutex);
          work_ready.wait(lock, [&] { return stopping || !saves.empty() || !loads.empty(); });
          std::deque<std::function<void()>>& queue = saves.empty() ? loads : saves;
          if (queue.empty()) return;
          task = std::move(queue.front());
          queue.pop_front();
        }
        task();
      }
    });
  }

  // Decoded images alive at once: one for each worker and the one being marked. An image dies
  // as soon as it is saved; the in-order report needs only the item's status.
  const size_t limit = size_t(jobs_) + 1;
  size_t alive = 0, submitted = 0, reported = 0;
  // Starts loads while there is room; called with the mutex held.
  auto fill = [&] {
    while (submitted < paths.size() && alive < limit) {
      const size_t i = submitted++;
      most_held_ = std::max(most_held_, ++alive);
      items[i] = std::make_unique<BatchItem>();
      items[i]->index = i;
      items[i]->path = paths[i];
      BatchItem* item = items[i].get();
      loads.push_back([&, item, i] {
        LoadItem(*item);
        std::lock_guard lock(mutex);
        stage[i] = Stage::kLoaded;
        stage_done.notify_all();
      });
      work_ready.notify_one();
    }
  };
  // The image of a finished item is freed outside the lock, then its room is given to a load.
  auto finish = [&](BatchItem& item, size_t i) {
    item.image = Image();
    std::lock_guard lock(mutex);
    stage[i] = Stage::kSaved;
    --alive;
    fill();
    stage_done.notify_all();
  };
  auto wait_for = [&](std::unique_lock<std::mutex>& lock, size_t i, Stage s) {
    while (stage[i] < s) {
      if (stage_done.wait_for(lock, std::chrono::milliseconds(30)) == std::cv_status::timeout &&
          while_waiting) {
        lock.unlock();
        while_waiting();
        lock.lock();
      }
    }
  };
  auto report_saved = [&](size_t upto) {
    std::unique_lock lock(mutex);
    while (reported < upto && stage[reported] == Stage::kSaved) {
      lock.unlock();
      report(*items[reported]);
      items[reported].reset();
      lock.lock();
      ++reported;
    }
  };

  {
    std::lock_guard lock(mutex);
    fill();
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    {
      std::unique_lock lock(mutex);
      wait_for(lock, i, Stage::kLoaded);
    }
    BatchItem* item = items[i].get();
    mark(*item);
    if (item->save && item->image.IsValid()) {
      std::lock_guard lock(mutex);
      stage[i] = Stage::kMarked;
      saves.push_back([&, item, i] {
        SaveItem(*item);
        finish(*item, i);
      });
      work_ready.notify_one();
    } else {
      finish(*item, i);
    }
    report_saved(i + 1);
  }
  // Anything still unreported waits for its save.
  while (reported < paths.size()) {
    {
      std::unique_lock lock(mutex);
      wait_for(lock, reported, Stage::kSaved);
    }
    report(*items[reported]);
    items[reported].reset();
    ++reported;
  }
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  work_ready.notify_all();
  for (std::thread& t : workers) t.join();
}

}  // namespace lorvessan
