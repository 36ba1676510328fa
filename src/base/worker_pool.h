#pragma once
// The one pool of worker threads. Batch runs decode, mark and save on it, the robustness report
// spreads its cells over it, and the whole-picture passes split their rows over it, so the
// threads a process runs stay those of the pool, however the work nests: --jobs sizes it
// (default: the cores). Tasks start in the order they were queued, urgent ones first, so a pool
// of one thread runs them exactly in that order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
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
  /// Starts or stops workers until max(threads, 1) are left; a worker that stops finishes its
  /// task first. Not from a task of this pool.
  void Resize(int threads);

  int Threads() const;

 private:
  void Work(size_t index);
  bool Idle() const { return busy_ == 0 && urgent_.empty() && normal_.empty(); }
  void RethrowLocked();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_, idle_;
  std::deque<std::function<void()>> urgent_, normal_;
  size_t busy_ = 0;
  size_t wanted_ = 0;  // workers numbered from wanted_ on stop
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

/// The process's pool, started on first use with SetSharedPoolThreads's count.
WorkerPool& SharedWorkerPool();
/// Sizes the shared pool: the threads that work at once (0: the cores). A command line sets it
/// from --jobs before its work starts.
void SetSharedPoolThreads(unsigned threads);
/// The shared pool's size.
unsigned SharedPoolThreads();

/// Tasks of one piece of work on a pool, waited for together, apart from the pool's other work.
class TaskGroup {
 public:
  explicit TaskGroup(WorkerPool& pool = SharedWorkerPool());
  /// Skips the tasks not yet started and waits for the running ones.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void Submit(std::function<void()> task, bool urgent = false);
  /// Waits until every task of the group has run, then rethrows the first exception one threw.
  void Wait();
  /// Rethrows the first exception a task threw, if any.
  void RethrowFailure();

 private:
  struct State;
  WorkerPool& pool_;
  std::shared_ptr<State> state_;
};

/// The machine's cores, at least one.
unsigned HardwareThreads();

/// Runs task(0 .. count - 1) on up to `jobs` threads of the shared pool, the calling thread
/// among them (0: the pool's size; 1: on the calling thread alone); on_done, when set, runs on
/// the calling thread once per finished task. The calling thread works through the tasks
/// itself while it waits, so a call from inside a pool task never waits for a free worker.
/// Every task runs; the first exception a task threw is rethrown afterwards.
void ParallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& task,
                 const std::function<void()>& on_done = {});

}  // namespace lorvessan
