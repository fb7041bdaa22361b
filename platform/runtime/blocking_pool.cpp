/*
 * Runs queued jobs on threads that are started as needed and leave after an idle period. One mutex
 * guards the queue, the idle count and both thread lists. A thread that ends moves its own handle
 * to the finished list, and the next enqueue or the destructor joins it outside the lock.
 */
#include "platform/runtime/blocking_pool.h"

#include <algorithm>

namespace platform::runtime {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(std::max<std::size_t>(1, max_threads)), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::list<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    all_ended_.wait(lock, [this] { return threads_.empty(); });
    ended.swap(finished_);
  }
  for (auto& thread : ended) thread.join();
}

void BlockingPool::enqueue(Job job) {
  std::list<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // `job` dies here, breaking its handle's promise
    done.swap(finished_);
    queue_.push_back(std::move(job));
    // A notified thread counts as idle until it wakes, so the queue length is compared too: with
    // one idle thread and two queued jobs, 1 < 2 starts another.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      threads_.emplace_front();
      // The new thread first waits for the mutex held here, so its handle is stored before run()
      // can move that list node.
      auto self = threads_.begin();
      *self = std::thread([this, self] { run(self); });
    }
  }
  wake_.notify_one();
  for (auto& thread : done) thread.join();
}

std::size_t BlockingPool::thread_count() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::run(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woke = wake_.wait_for(lock, keep_alive_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty() && (stopping_ || !woke)) break;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job holds before waiting again
    lock.lock();
  }
  // Hand our own std::thread over to be joined by someone else; a thread cannot join itself.
  finished_.splice(finished_.end(), threads_, self);
  if (threads_.empty()) all_ended_.notify_all();
}

}  // namespace platform::runtime
