#include "platform/runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/worker_pool.h"

namespace platform::runtime {
namespace {

TEST(BlockingPool, HandleGivesTheJobsResult) {
  BlockingPool pool(4);
  auto number = pool.spawn_blocking([] { return 41 + 1; });
  auto text = pool.spawn_blocking([] { return std::string("done"); });
  auto nothing = pool.spawn_blocking([] {});
  EXPECT_EQ(number.get(), 42);
  EXPECT_EQ(text.get(), "done");
  nothing.get();
}

// Every worker task starts several blocking jobs and waits on them, and the jobs wait for
// one another: they finish only if the blocking pool grows to hold all of them at once,
// apart from the workers, while the workers themselves sit blocked in get().
TEST(BlockingPool, WorkersWaitingOnJobsDoNotStarveEachOther) {
  constexpr int kWorkers = 4;
  constexpr int kJobsPerWorker = 4;
  constexpr int kJobs = kWorkers * kJobsPerWorker;
  WorkerPool workers(kWorkers);
  BlockingPool blocking(kJobs);
  std::latch all_jobs_running(kJobs);
  std::latch results(kWorkers);
  std::atomic<int> sum{0};
  for (int w = 0; w < kWorkers; ++w) {
    workers.submit([&, w] {
      std::vector<std::future<int>> handles;
      for (int j = 0; j < kJobsPerWorker; ++j) {
        handles.push_back(blocking.spawn_blocking([&, n = w * kJobsPerWorker + j] {
          all_jobs_running.arrive_and_wait();
          return n;
        }));
      }
      for (auto& handle : handles) sum.fetch_add(handle.get());
      results.count_down();
    });
  }
  results.wait();
  EXPECT_EQ(sum.load(), kJobs * (kJobs - 1) / 2);
}

// Blocking jobs parked on a latch leave every worker free: a worker task still runs and
// is the one that releases them.
TEST(BlockingPool, ParkedJobsLeaveWorkersFree) {
  constexpr int kJobs = 8;
  WorkerPool workers(2);
  BlockingPool blocking(kJobs);
  std::latch release(1);
  std::latch parked(kJobs);
  std::vector<std::future<int>> handles;
  for (int i = 0; i < kJobs; ++i) {
    handles.push_back(blocking.spawn_blocking([&] {
      parked.count_down();
      release.wait();
      return 1;
    }));
  }
  parked.wait();
  std::latch worker_ran(1);
  workers.submit([&] {
    worker_ran.count_down();
    release.count_down();
  });
  worker_ran.wait();
  int total = 0;
  for (auto& handle : handles) total += handle.get();
  EXPECT_EQ(total, kJobs);
}

TEST(BlockingPool, QueuesPastTheCap) {
  BlockingPool pool(2);
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<std::future<void>> handles;
  for (int i = 0; i < 20; ++i) {
    handles.push_back(pool.spawn_blocking([&] {
      const int now = running.fetch_add(1) + 1;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      running.fetch_sub(1);
    }));
  }
  for (auto& handle : handles) handle.get();
  EXPECT_LE(most.load(), 2);
  EXPECT_LE(pool.thread_count(), 2u);
}

TEST(BlockingPool, IdleThreadsEnd) {
  BlockingPool pool(4, std::chrono::milliseconds(20));
  std::latch together(3);
  std::vector<std::future<void>> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(pool.spawn_blocking([&] { together.arrive_and_wait(); }));
  for (auto& handle : handles) handle.get();
  EXPECT_GE(pool.thread_count(), 1u);
  while (pool.thread_count() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A pool whose threads have all ended still takes jobs.
  EXPECT_EQ(pool.spawn_blocking([] { return 7; }).get(), 7);
}

TEST(BlockingPool, ShutdownFinishesQueuedJobs) {
  std::atomic<int> ran{0};
  std::vector<std::future<void>> handles;
  {
    BlockingPool pool(1);
    std::latch gate(1);
    handles.push_back(pool.spawn_blocking([&] {
      gate.wait();
      ran.fetch_add(1);
    }));
    for (int i = 0; i < 10; ++i) handles.push_back(pool.spawn_blocking([&] { ran.fetch_add(1); }));
    gate.count_down();
  }
  EXPECT_EQ(ran.load(), 11);
  for (auto& handle : handles) handle.get();
}

}  // namespace
}  // namespace platform::runtime
