// Main-bound values: whichever thread drops the last reference, the value ends on the
// event-loop thread; once the loop has ended, a value let go elsewhere waits for the exit
// clean-up on that thread, or is left alone after it, rather than destroyed on the wrong
// thread. The test's own thread plays the event loop.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/webview/main_thread.h"

namespace {

namespace wv = platform::webview;

// Records the thread it ended on. Every one made stays listed, so one that is
// deliberately never destroyed is still reachable.
struct Tracked {
  static inline std::mutex mutex;
  static inline std::vector<const Tracked*> made;
  std::atomic<bool>* ended;
  std::thread::id* ended_on;

  Tracked(std::atomic<bool>* e, std::thread::id* on) : ended(e), ended_on(on) {
    std::lock_guard lock(mutex);
    made.push_back(this);
  }
  ~Tracked() {
    *ended_on = std::this_thread::get_id();
    ended->store(true);
  }
};

void drain_main_context() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

class MainBound : public ::testing::Test {
 protected:
  void SetUp() override { wv::detail::open_main_queue(); }
  std::atomic<bool> ended{false};
  std::thread::id ended_on;
};

TEST_F(MainBound, LastReferenceDroppedOnTheEventLoopEndsAtOnce) {
  auto value = wv::make_main_bound<Tracked>(&ended, &ended_on);
  auto copy = value;
  std::thread([copy = std::move(copy)]() mutable { copy.reset(); }).join();
  EXPECT_FALSE(ended);
  value.reset();
  EXPECT_TRUE(ended);
  EXPECT_EQ(ended_on, std::this_thread::get_id());
}

TEST_F(MainBound, LastReferenceDroppedOnAnotherThreadEndsOnTheEventLoop) {
  for (int round = 0; round < 200; ++round) {
    ended = false;
    auto value = wv::make_main_bound<Tracked>(&ended, &ended_on);
    auto copy = value;
    value.reset();
    std::thread worker([copy = std::move(copy)]() mutable {
      // Another hop, as a call's answer channel takes them, then the last drop here.
      auto again = copy;
      copy.reset();
      again.reset();
    });
    worker.join();
    EXPECT_FALSE(ended) << "destroyed on the worker, round " << round;
    drain_main_context();
    ASSERT_TRUE(ended) << "round " << round;
    EXPECT_EQ(ended_on, std::this_thread::get_id());
  }
}

TEST_F(MainBound, AfterTheLoopHasEndedAValueLetGoElsewhereWaitsForTheExitCleanUp) {
  // Static: the late value below is never destroyed and keeps pointing at these.
  static std::atomic<bool> late_ended{false};
  static std::thread::id late_ended_on;
  auto value = wv::make_main_bound<Tracked>(&ended, &ended_on);
  wv::detail::close_main_queue();
  std::thread([value = std::move(value)]() mutable { value.reset(); }).join();
  drain_main_context();
  EXPECT_FALSE(ended);
  wv::detail::run_kept_releases();
  EXPECT_TRUE(ended);
  EXPECT_EQ(ended_on, std::this_thread::get_id());

  // Let go after the clean-up: left alone, and still reachable.
  auto late = wv::make_main_bound<Tracked>(&late_ended, &late_ended_on);
  std::thread([late = std::move(late)]() mutable { late.reset(); }).join();
  EXPECT_FALSE(late_ended);
}

}  // namespace
