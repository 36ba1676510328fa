/*
 * Runs queued tasks on a fixed set of threads, with one mutex guarding both queues, the busy
 * count, the stop flag and the first failure. Submit wakes a worker, the worker runs the task
 * unlocked, and the last one to finish wakes Wait. ParallelFor builds a pool for one loop and
 * reports progress from the calling thread.
 */
#include "base/worker_pool.h"

#include <algorithm>
#include <utility>

namespace lorvessan {

WorkerPool::WorkerPool(int threads) {
  const int count = std::max(threads, 1);
  threads_.reserve(size_t(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a worker cannot test the flag, miss the wake-up and then sleep for
    // good.
    stopping_ = true;
    urgent_.clear();
    normal_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> task, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    (urgent ? urgent_ : normal_).push_back(std::move(task));
  }
  work_ready_.notify_one();
}

void WorkerPool::Wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return Idle(); });
  RethrowLocked();
}

void WorkerPool::RethrowFailure() {
  std::lock_guard lock(mutex_);
  RethrowLocked();
}

void WorkerPool::RethrowLocked() {
  // The exchange empties the slot before throwing, so a failure is reported once and the pool can
  // go on being used.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !urgent_.empty() || !normal_.empty(); });
      if (stopping_) return;
      std::deque<std::function<void()>>& queue = urgent_.empty() ? normal_ : urgent_;
      task = std::move(queue.front());
      queue.pop_front();
      // Raised under the same lock as the pop; otherwise Idle could be true while this task is in
      // nobody's count.
      ++busy_;
    }
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    // What the task captured dies before the pool counts it done.
    task = nullptr;
    std::lock_guard lock(mutex_);
    if (failure && !failure_) failure_ = failure;
    --busy_;
    if (Idle()) idle_.notify_all();
  }
}

unsigned HardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void ParallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& task,
                 const std::function<void()>& on_done) {
  if (jobs == 0) jobs = HardwareThreads();
  jobs = unsigned(std::min<size_t>(jobs, count));
  if (jobs <= 1) {
    for (size_t i = 0; i < count; ++i) {
      task(i);
      if (on_done) on_done();
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable changed;
  size_t finished = 0;
  // Declared after the mutex, condition and counter its tasks refer to, so if on_done throws, the
  // pool joins its workers before those are destroyed.
  WorkerPool pool{int(jobs)};
  for (size_t i = 0; i < count; ++i) {
    pool.Submit([&, i] {
      // Counted even when the task throws, so the loop below never waits for it.
      struct Counted {
        std::mutex& mutex;
        std::condition_variable& changed;
        size_t& finished;
        ~Counted() {
          std::lock_guard lock(mutex);
          ++finished;
          changed.notify_one();
        }
      } counted{mutex, changed, finished};
      task(i);
    });
  }
  size_t reported = 0;
  while (reported < count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished > reported; });
    // Several tasks may finish during one wake-up; the count is copied so that on_done runs for
    // each of them without holding up workers.
    const size_t now = finished;
    lock.unlock();
    for (; reported < now; ++reported)
      if (on_done) on_done();
  }
  pool.Wait();
}

}  // namespace lorvessan
