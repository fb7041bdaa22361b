// A fixed set of worker threads running submitted tasks. Tasks are detached: nobody
// waits for them, and they run in no promised order. Destroying the pool stops intake,
// lets the tasks already queued finish, and joins every worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::runtime {

class WorkerPool {
 public:
  using Task = std::function<void()>;

  // `threads` of 0 means one per hardware thread (at least one).
  explicit WorkerPool(std::size_t threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; false once the pool is shutting down (the task is dropped).
  bool submit(Task task);

  std::size_t thread_count() const { return threads_.size(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform::runtime
