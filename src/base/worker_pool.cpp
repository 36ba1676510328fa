#include "base/worker_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace lorvessan {

WorkerPool::WorkerPool(int threads) { Resize(threads); }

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

void WorkerPool::Resize(int threads) {
  const size_t wanted = size_t(std::max(threads, 1));
  std::vector<std::thread> leaving;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    wanted_ = wanted;
    while (threads_.size() > wanted) {
      leaving.push_back(std::move(threads_.back()));
      threads_.pop_back();
    }
    try {
      for (size_t i = threads_.size(); i < wanted; ++i)
        threads_.emplace_back([this, i] { Work(i); });
    } catch (const std::system_error&) {
      // No more threads to be had: the pool works with those it has (with none, Submit runs
      // each task on the caller).
      wanted_ = threads_.size();
    }
  }
  work_ready_.notify_all();
  for (std::thread& t : leaving) t.join();
}

int WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return int(threads_.size());
}

void WorkerPool::Submit(std::function<void()> task, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (!threads_.empty()) {
      (urgent ? urgent_ : normal_).push_back(std::move(task));
      task = nullptr;
    }
  }
  if (task) {
    task();
    return;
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

void WorkerPool::Work(size_t index) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] {
        return stopping_ || index >= wanted_ || !urgent_.empty() || !normal_.empty();
      });
      if (stopping_ || index >= wanted_) return;
      std::deque<std::function<void()>>& queue = urgent_.empty() ? normal_ : urgent_;
      task = std::move(queue.front());
      queue.pop_front();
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

namespace {

std::mutex& SharedMutex() {
  static std::mutex mutex;
  return mutex;
}
unsigned shared_threads = 0;  // 0: the cores
WorkerPool* shared_pool = nullptr;
pid_t shared_pool_pid = 0;

}  // namespace

WorkerPool& SharedWorkerPool() {
  std::lock_guard lock(SharedMutex());
  // A child of fork has none of its parent's workers: it starts a pool of its own, and the
  // parent's (whose lock a worker may have held) is left alone.
  if (!shared_pool || shared_pool_pid != ::getpid()) {
    shared_pool = new WorkerPool(int(shared_threads ? shared_threads : HardwareThreads()));
    shared_pool_pid = ::getpid();
  }
  return *shared_pool;
}

void SetSharedPoolThreads(unsigned threads) {
  {
    std::lock_guard lock(SharedMutex());
    shared_threads = threads;
    if (!shared_pool || shared_pool_pid != ::getpid()) return;  // started at this size
  }
  SharedWorkerPool().Resize(int(threads ? threads : HardwareThreads()));
}

unsigned SharedPoolThreads() {
  {
    // Asking the size starts no thread: a pass too small to split never needs the pool.
    std::lock_guard lock(SharedMutex());
    if (!shared_pool || shared_pool_pid != ::getpid())
      return shared_threads ? shared_threads : HardwareThreads();
  }
  return unsigned(std::max(1, SharedWorkerPool().Threads()));
}

struct TaskGroup::State {
  std::mutex mutex;
  std::condition_variable done;
  size_t pending = 0;
  bool cancelled = false;
  std::exception_ptr failure;
};

TaskGroup::TaskGroup(WorkerPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
  std::unique_lock lock(state_->mutex);
  state_->cancelled = true;
  state_->done.wait(lock, [this] { return state_->pending == 0; });
}

void TaskGroup::Submit(std::function<void()> task, bool urgent) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->pending;
  }
  pool_.Submit(
      [state = state_, task = std::move(task)] {
        bool skip;
        {
          std::lock_guard lock(state->mutex);
          skip = state->cancelled;
        }
        std::exception_ptr failure;
        if (!skip) {
          try {
            task();
          } catch (...) {
            failure = std::current_exception();
          }
        }
        std::lock_guard lock(state->mutex);
        if (failure && !state->failure) state->failure = failure;
        if (--state->pending == 0) state->done.notify_all();
      },
      urgent);
}

void TaskGroup::Wait() {
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [this] { return state_->pending == 0; });
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

void TaskGroup::RethrowFailure() {
  std::lock_guard lock(state_->mutex);
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

unsigned HardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

// One ParallelFor: its tasks are taken by index, by the calling thread and by the helpers it
// queued on the pool, until none is left. A helper that starts after the last was taken
// returns at once, without touching the task, which lives only as long as the call.
struct Loop {
  std::atomic<size_t> next{0};
  size_t count = 0;
  const std::function<void(size_t)>* task = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  size_t finished = 0;
  std::exception_ptr failure;

  // Runs tasks until none is left to take.
  void Drain() {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      std::exception_ptr thrown;
      try {
        (*task)(i);
      } catch (...) {
        thrown = std::current_exception();
      }
      std::lock_guard lock(mutex);
      if (thrown && !failure) failure = thrown;
      ++finished;
      changed.notify_all();
    }
  }
};

}  // namespace

void ParallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& task,
                 const std::function<void()>& on_done) {
  if (count == 0) return;
  if (jobs == 0) jobs = SharedPoolThreads();
  jobs = unsigned(std::min<size_t>(jobs, count));
  if (jobs <= 1) {
    for (size_t i = 0; i < count; ++i) {
      task(i);
      if (on_done) on_done();
    }
    return;
  }
  auto loop = std::make_shared<Loop>();
  loop->count = count;
  loop->task = &task;
  WorkerPool& pool = SharedWorkerPool();
  // Urgent: work already begun goes before work not yet begun.
  for (unsigned h = 1; h < jobs; ++h) pool.Submit([loop] { loop->Drain(); }, /*urgent=*/true);
  size_t reported = 0;
  auto report = [&](size_t upto) {
    for (; reported < upto; ++reported)
      if (on_done) on_done();
  };
  // Between its own tasks the caller tells what has finished, its own and the helpers'.
  for (size_t i; (i = loop->next.fetch_add(1)) < count;) {
    std::exception_ptr thrown;
    try {
      task(i);
    } catch (...) {
      thrown = std::current_exception();
    }
    size_t now;
    {
      std::lock_guard lock(loop->mutex);
      if (thrown && !loop->failure) loop->failure = thrown;
      now = ++loop->finished;
    }
    report(now);
  }
  while (reported < count) {
    size_t now;
    {
      std::unique_lock lock(loop->mutex);
      loop->changed.wait(lock, [&] { return loop->finished > reported; });
      now = loop->finished;
    }
    report(now);
  }
  std::exception_ptr failure;
  {
    std::lock_guard lock(loop->mutex);
    failure = loop->failure;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lorvessan
