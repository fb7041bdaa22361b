// Threads for jobs that block (lock waits, network, secret store), kept apart from the
// worker pool so that a task waiting on such a job never holds up the other tasks.
// Threads start on demand up to a cap and end after sitting idle for a while; past the
// cap, jobs queue. Destroying the pool lets queued jobs finish and joins every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace platform::runtime {

class BlockingPool {
 public:
  using Job = std::function<void()>;

  explicit BlockingPool(std::size_t max_threads = 64, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a blocking thread; the handle gives its result. A handle whose pool
  // was already shutting down reports std::future_errc::broken_promise on get().
  template <typename F>
  auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto handle = task->get_future();
    enqueue([task] { (*task)(); });  // dropping an unrun task breaks its promise
    return handle;
  }

  // Threads alive now (busy or idle).
  std::size_t thread_count();

 private:
  void enqueue(Job job);
  void run(std::list<std::thread>::iterator self);

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_ended_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::list<std::thread> threads_;
  std::list<std::thread> finished_;  // ended on their own, joined on the next call
};

}  // namespace platform::runtime
