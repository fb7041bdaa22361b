#include "platform/webview/main_thread.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// ThreadSanitizer cannot see that GLib hands a source from the posting thread to the loop
// thread, so every hand-off would look like a race. Under TSan the post releases and the
// run (or the drop) acquires the posted job, which is exactly the order GLib guarantees.
#if defined(__SANITIZE_THREAD__)
#define KESTA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTA_TSAN 1
#endif
#endif
#ifdef KESTA_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace platform::webview {
namespace {

void handed_over(void* job) {
#ifdef KESTA_TSAN
  __tsan_release(job);
#else
  (void)job;
#endif
}

void taken_over(void* job) {
#ifdef KESTA_TSAN
  __tsan_acquire(job);
#else
  (void)job;
#endif
}

std::mutex queue_mutex;
bool queue_open = false;
std::atomic<bool> have_main_thread{false};
std::thread::id main_thread_id;

struct Posted {
  std::function<void()> work;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  taken_over(posted);
  if (posted->work) {
    auto work = std::move(posted->work);
    posted->work = nullptr;
    work();
  }
  return G_SOURCE_REMOVE;
}

// Also called for a job that never ran (its source was dropped with the context).
void free_posted(gpointer data) {
  taken_over(data);
  delete static_cast<Posted*>(data);
}

// Releases that came in after the queue was closed. Never destroyed, so that what is kept
// here after the exit clean-up stays reachable until the process ends.
struct KeptRelease {
  void (*release)(void*);
  void* object;
};
std::mutex kept_mutex;
auto* const kept_releases = new std::vector<KeptRelease>;

}  // namespace

bool on_main_thread() {
  return have_main_thread.load(std::memory_order_acquire) && std::this_thread::get_id() == main_thread_id;
}

bool post_to_main(std::function<void()> work) {
  std::lock_guard lock(queue_mutex);
  if (!queue_open) return false;
  // An idle source, never g_main_context_invoke: invoke would run the work on the calling
  // thread whenever that thread can acquire the context (before the loop runs or after it
  // ended). Sources of one priority are dispatched in the order they were attached.
  auto* posted = new Posted{std::move(work)};
  handed_over(posted);
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, free_posted);
  return true;
}

std::expected<void, std::string> run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return {};
  }
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool ran = false;
  };
  auto waiter = std::make_shared<Waiter>();
  // The guard signals the waiter when the queued functor is destroyed, whether it ran or
  // not, so that a dropped request never leaves the caller waiting.
  struct Signal {
    std::shared_ptr<Waiter> waiter;
    bool ran = false;
    ~Signal() {
      std::lock_guard lock(waiter->mutex);
      waiter->done = true;
      waiter->ran = ran;
      waiter->done_cv.notify_all();
    }
  };
  auto signal = std::make_shared<Signal>();
  signal->waiter = waiter;
  bool queued = post_to_main([work = std::move(work), signal]() mutable {
    work();
    signal->ran = true;
  });
  signal.reset();
  if (!queued) return std::unexpected(std::string(kLoopEndedError));
  std::unique_lock lock(waiter->mutex);
  waiter->done_cv.wait(lock, [&] { return waiter->done; });
  if (!waiter->ran) return std::unexpected(std::string(kLoopEndedError));
  return {};
}

void release_on_main(void (*release)(void*), void* object) {
  if (on_main_thread()) {
    release(object);
    return;
  }
  if (post_to_main([release, object] { release(object); })) return;
  std::lock_guard lock(kept_mutex);
  kept_releases->push_back(KeptRelease{release, object});
}

bool main_queue_open() {
  std::lock_guard lock(queue_mutex);
  return queue_open;
}

namespace detail {

void open_main_queue() {
  std::lock_guard lock(queue_mutex);
  main_thread_id = std::this_thread::get_id();
  have_main_thread.store(true, std::memory_order_release);
  queue_open = true;
}

void close_main_queue() {
  {
    std::lock_guard lock(queue_mutex);
    queue_open = false;
  }
  // Run what is already queued; each request finds the windows gone and answers so.
  // Bounded, since the engine's own timers may keep the context busy.
  for (int i = 0; i < 10000 && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

void run_kept_releases() {
  std::vector<KeptRelease> now;
  {
    std::lock_guard lock(kept_mutex);
    now.swap(*kept_releases);
  }
  for (const KeptRelease& kept : now) kept.release(kept.object);
}

}  // namespace detail
}  // namespace platform::webview
