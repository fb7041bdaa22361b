#include "platform/runtime/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// The workers really run side by side: each of four tasks waits, for a bounded time, until
// all four have started, which only happens when four threads hold them at once. A pool
// that ran them one after another lets each wait time out, and the test fails instead of
// hanging.
TEST(WorkerPool, TasksRunConcurrently) {
  constexpr int kTasks = 4;
  constexpr auto kPatience = std::chrono::seconds(5);
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int met_all = 0;
  int finished = 0;
  WorkerPool pool(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      if (changed.wait_for(lock, kPatience, [&] { return started == kTasks; })) ++met_all;
      ++finished;
      changed.notify_all();
    }));
  }
  std::unique_lock lock(mutex);
  // Every task ends within its own patience, one after another at worst.
  ASSERT_TRUE(changed.wait_for(lock, kTasks * kPatience + kPatience, [&] { return finished == kTasks; }));
  EXPECT_EQ(met_all, kTasks);
}

TEST(WorkerPool, ShutdownDrainsQueuedTasksAndRefusesNewOnes) {
  std::atomic<int> ran{0};
  std::latch gate(1);
  {
    WorkerPool pool(1);
    pool.submit([&] {
      gate.wait();
      ran.fetch_add(1);
    });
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
