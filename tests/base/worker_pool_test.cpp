#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/worker_pool.h"

namespace lorvessan {
namespace {

TEST(WorkerPool, OneThreadStartsUrgentTasksFirstThenInQueueOrder) {
  // Needs no lock: the single worker does all the appending, and the test reads only after Wait.
  std::vector<std::string> order;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  WorkerPool pool(1);
  // The first task holds the only worker, so the rest are all queued before any starts.
  pool.Submit([&] {
    started.set_value();
    released.wait();
    order.push_back("first");
  });
  // Without this wait the urgent tasks could be queued before the worker took the first one, and
  // would then run ahead of it.
  started.get_future().wait();
  pool.Submit([&] { order.push_back("a"); });
  pool.Submit([&] { order.push_back("b"); });
  pool.Submit([&] { order.push_back("urgent 1"); }, true);
  pool.Submit([&] { order.push_back("urgent 2"); }, true);
  release.set_value();
  pool.Wait();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "urgent 1", "urgent 2", "a", "b"}));
}

TEST(WorkerPool, EveryTaskRunsOnceWhateverTheThreads) {
  for (unsigned jobs : {0u, 1u, 3u, 16u}) {
    std::vector<std::atomic<int>> runs(500);
    std::atomic<int> on_workers{0};
    const std::thread::id caller = std::this_thread::get_id();
    size_t done = 0;
    bool done_on_caller = true;
    ParallelFor(
        runs.size(), jobs,
        [&](size_t i) {
          ++runs[i];
          if (std::this_thread::get_id() != caller) ++on_workers;
        },
        [&] {
          ++done;
          done_on_caller &= std::this_thread::get_id() == caller;
        });
    for (size_t i = 0; i < runs.size(); ++i)
      ASSERT_EQ(runs[i], 1) << "jobs " << jobs << " task " << i;
    EXPECT_EQ(done, runs.size()) << jobs;
    EXPECT_TRUE(done_on_caller) << jobs;
    if (jobs == 1) {
      EXPECT_EQ(on_workers, 0);
    }
  }
}

TEST(WorkerPool, AThrowingTaskStopsNoOtherAndIsRethrownOnce) {
  WorkerPool pool(4);
  std::atomic<int> ran{0};
  for (int i = 0; i < 100; ++i)
    pool.Submit([&, i] {
      // Counted before the throw, so the failing task is included in the 100.
      ++ran;
      if (i == 10) throw std::runtime_error("task 10 failed");
    });
  EXPECT_THROW(pool.Wait(), std::runtime_error);
  EXPECT_EQ(ran, 100);
  // The first Wait handed the exception over, so the second has none to throw.
  EXPECT_NO_THROW(pool.Wait());

  std::atomic<int> cells{0};
  size_t done = 0;
  EXPECT_THROW(ParallelFor(
                   50, 4,
                   [&](size_t i) {
                     ++cells;
                     if (i == 7) throw std::runtime_error("cell 7 failed");
                   },
                   [&] { ++done; }),
               std::runtime_error);
  EXPECT_EQ(cells, 50);
  // The completion callback also runs for the cell that threw.
  EXPECT_EQ(done, 50u);
}

}  // namespace
}  // namespace lorvessan

namespace lorvessan {
namespace {

// Loops within loops, as a banded pass within a report cell within a batch: every task runs
// on the caller or a worker of the shared pool, never on a thread of its own, and none waits
// for a worker that is busy with the loop around it.
TEST(SharedPool, NestedLoopsRunOnThePoolsThreadsAlone) {
  for (unsigned size : {1u, 3u, 6u}) {
    SetSharedPoolThreads(size);
    EXPECT_EQ(SharedPoolThreads(), size);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::atomic<int> inner{0};
    ParallelFor(12, 0, [&](size_t) {
      ParallelFor(9, 0, [&](size_t) {
        ParallelFor(4, 0, [&](size_t) { ++inner; });
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      });
    });
    EXPECT_EQ(inner, 12 * 9 * 4) << size;
    EXPECT_LE(seen.size(), size + 1) << size;  // the workers and the caller
  }
  SetSharedPoolThreads(0);
  EXPECT_EQ(SharedPoolThreads(), HardwareThreads());
}

// Two groups on one pool: each waits for its own tasks only.
TEST(SharedPool, AGroupWaitsForItsOwnTasksOnly) {
  WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TaskGroup holding(pool);
  holding.Submit([&] { released.wait(); });  // holds one worker until the end
  std::atomic<int> ran{0};
  TaskGroup kept(pool);
  for (int i = 0; i < 5; ++i) kept.Submit([&] { ++ran; });
  kept.Wait();
  EXPECT_EQ(ran, 5);
  release.set_value();
  holding.Wait();
}

}  // namespace
}  // namespace lorvessan
