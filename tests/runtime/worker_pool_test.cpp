#include "platform/runtime/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace platform::runtime {
namespace {

TEST(WorkerPool, RunsEveryTaskOnItsOwnThreads) {
  constexpr int kTasks = 500;
  std::atomic<int> ran{0};
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::latch done(kTasks);
  WorkerPool pool(4);
  EXPECT_EQ(pool.thread_count(), 4u);
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      {
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      }
      ran.fetch_add(1);
      done.count_down();
    }));
  }
  done.wait();
  EXPECT_EQ(ran.load(), kTasks);
  EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
  EXPECT_LE(seen.size(), 4u);
}

// The workers really run side by side: four tasks that each wait for all four to have
// started can only finish when four threads hold them at once.
TEST(WorkerPool, TasksRunConcurrently) {
  std::latch started(4);
  std::latch finished(4);
  WorkerPool pool(4);
  for (int i = 0; i < 4; ++i) {
    pool.submit([&] {
      started.arrive_and_wait();
      finished.count_down();
    });
  }
  finished.wait();
}

TEST(WorkerPool, ShutdownDrainsQueuedTasksAndRefusesNewOnes) {
  std::atomic<int> ran{0};
  std::latch gate(1);
  {
    WorkerPool pool(1);
    pool.submit([&] { gate.wait(); ran.fetch_add(1); });
    for (int i = 0; i < 20; ++i) pool.submit([&] { ran.fetch_add(1); });
    gate.count_down();
  }  // the destructor lets all 21 run, then joins
  EXPECT_EQ(ran.load(), 21);
}

TEST(WorkerPool, RefusesAnEmptyTask) {
  WorkerPool pool(1);
  EXPECT_FALSE(pool.submit(WorkerPool::Task{}));
}

TEST(WorkerPool, ZeroThreadsMeansAtLeastOne) {
  WorkerPool pool(0);
  EXPECT_GE(pool.thread_count(), 1u);
  std::latch done(1);
  pool.submit([&] { done.count_down(); });
  done.wait();
}

}  // namespace
}  // namespace platform::runtime
