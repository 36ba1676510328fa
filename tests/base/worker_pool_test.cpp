#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/worker_pool.h"

namespace lorvessan {
namespace {

TEST(WorkerPool, OneThreadStartsUrgentTasksFirstThenInQueueOrder) {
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
      ++ran;
      if (i == 10) throw std::runtime_error("task 10 failed");
    });
  EXPECT_THROW(pool.Wait(), std::runtime_error);
  EXPECT_EQ(ran, 100);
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
  EXPECT_EQ(done, 50u);
}

}  // namespace
}  // namespace lorvessan
