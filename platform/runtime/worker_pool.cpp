/*
 * Keeps a fixed set of threads taking tasks from one queue in the order they were queued, with the
 * queue and the stop flag guarded by a single mutex.
 */
#include "platform/runtime/worker_pool.h"

#include <algorithm>

namespace platform::runtime {

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool WorkerPool::submit(Task task) {
  // An empty function would throw when called on a worker and end the process.
  if (!task) return false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to drain
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so other workers can take tasks meanwhile and a task may
    // itself call submit().
    task();
  }
}

}  // namespace platform::runtime
