// Carrying work to the thread that runs the event loop.
//
// The event-loop thread owns every GTK and WebKit object. Work from other threads is
// queued to the default main context; work queued by one thread runs in the order it was
// queued. Once the loop has ended, nothing more is accepted.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform::webview {

inline constexpr std::string_view kLoopEndedError = "the event loop is not running";

// True on the thread that built the application (the event-loop thread).
bool on_main_thread();

// Queues `work` to the event loop and returns at once. False when the loop has ended,
// in which case `work` is dropped without running.
bool post_to_main(std::function<void()> work);

// Runs `work` on the event-loop thread and waits until it has run. On the event-loop
// thread it runs at once. The error is kLoopEndedError when it could not run.
std::expected<void, std::string> run_on_main(std::function<void()> work);

// Runs `release(object)` on the event-loop thread: at once when called there, otherwise
// queued behind what this thread queued before. Once the loop has ended it is kept for the
// exit clean-up, which runs it on the event-loop thread; what comes later still stays
// until the process ends: better than tearing engine objects down on a thread that does
// not own them.
void release_on_main(void (*release)(void*), void* object);

// Shared ownership of a value that holds objects of the event-loop thread (GTK widgets,
// engine objects, sources of the main context). Any thread may copy the pointer and drop
// it; the value itself is destroyed on the event-loop thread, whichever thread drops the
// last reference.
template <typename T, typename... Args>
std::shared_ptr<T> make_main_bound(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...),
                            [](T* value) { release_on_main([](void* v) { delete static_cast<T*>(v); }, value); });
}

// Whether the event loop still takes work (between open_main_queue and close_main_queue).
bool main_queue_open();

namespace detail {
// Marks the calling thread as the event-loop thread and opens the queue.
void open_main_queue();
// Refuses further work, then runs what was already queued, so that no caller is left
// waiting for an answer that never comes.
void close_main_queue();
// On the event-loop thread, after the loop: runs the releases that came in from other
// threads once the queue was closed.
void run_kept_releases();
}  // namespace detail

}  // namespace platform::webview
