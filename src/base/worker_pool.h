#pragma once
// The one pool of worker threads: the batch run decodes and saves on it, the robustness report
// spreads its cells over it. Tasks start in the order they were queued, urgent ones first, so a
// pool of one thread runs them exactly in that order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lorvessan {

class WorkerPool {
 public:
  /// Starts max(threads, 1) workers.
  explicit WorkerPool(int threads);
  /// Drops the tasks not yet started and waits for the running ones.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues a task; an urgent one starts before every task that is not. Ignored once the pool
  /// is being destroyed.
  void Submit(std::function<void()> task, bool urgent = false);
  /// Waits until every queued task has run, then rethrows the first exception a task threw.
  void Wait();
  /// Rethrows the first exception a task threw, if any; for callers that wait on their own signal.
  void RethrowFailure();

  int Threads() const { return int(threads_.size()); }

 private:
  void Work();
  bool Idle() const { return busy_ == 0 && urgent_.empty() && normal_.empty(); }
  void RethrowLocked();

  std::mutex mutex_;
  std::condition_variable work_ready_, idle_;
  std::deque<std::function<void()>> urgent_, normal_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

/// The machine's cores, at least one.
unsigned HardwareThreads();

/// Runs task(0 .. count - 1) on up to `jobs` threads (0: one per core; 1: on the calling thread);
/// on_done, when set, runs on the calling thread once per finished task. Every task runs; the
/// first exception a task threw is rethrown afterwards.
void ParallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& task,
                 const std::function<void()>& on_done = {});

}  // namespace lorvessan
