// Engine objects end on the event-loop thread. The framework with this program's real
// context and dispatcher, and every page-call request the engine hands over watched at
// its end: the request class's finalizer is wrapped to count the thread it runs on. A page
// then makes many task calls: a probe task that answers, waits until the page has read the
// answer and made its next call, and only then lets its call go (so the worker drops the
// last reference nearly every time, not once in thousands), and the real window-control
// command.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "platform/webview/application.h"
#include "platform/webview/main_thread.h"
#include "src/main/dispatch.h"
#include "src/main/invoke_handler.h"
#include "tests/origin/test_origin.h"
#include "tests/support/percent_encode.h"

namespace {

namespace wv = platform::webview;
using nlohmann::json;

constexpr std::string_view kProbe = "threads_probe_hold";

std::thread::id main_thread;
std::atomic<int> ended_on_main{0};
std::atomic<int> ended_elsewhere{0};
GObjectFinalizeFunc engine_finalize = nullptr;

void counting_finalize(GObject* object) {
  if (std::this_thread::get_id() == main_thread) ++ended_on_main;
  else ++ended_elsewhere;
  engine_finalize(object);
}

void watch_request_ends() {
  auto* klass = G_OBJECT_CLASS(g_type_class_ref(WEBKIT_TYPE_URI_SCHEME_REQUEST));
  engine_finalize = klass->finalize;
  klass->finalize = counting_finalize;
}

// Calls seen so far, of any command: the page makes them one after another, so the next
// call is there only once the page has read the answer to this one, and the engine is
// done with this call's request.
std::mutex calls_mutex;
std::condition_variable next_call;
int calls_seen = 0;

// A task that answers at once, then holds its call until the page has made its next call,
// and lets it go on the worker.
bool with_probe(wv::Invocation& call) {
  int this_call = 0;
  {
    std::lock_guard lock(calls_mutex);
    this_call = ++calls_seen;
  }
  next_call.notify_all();
  if (call.command != kProbe) return kesta::invoke_handler(call);
  kesta::start_task(std::move(call), [this_call](wv::Invocation& held) {
    held.responder.resolve("held");
    std::unique_lock lock(calls_mutex);
    next_call.wait_for(lock, std::chrono::seconds(5), [&] { return calls_seen > this_call; });
  });
  return true;
}

TEST(EngineObjects, PageCallRequestsEndOnTheEventLoopWhicheverThreadLetsGo) {
  test_origin::Origin origin;
  std::mutex mutex;
  std::optional<json> report;
  origin.route("/threads/report", [&](const test_origin::Request& request) {
    std::lock_guard lock(mutex);
    report = json::parse(request.body, nullptr, false);
    return test_origin::Response{200, {{"Content-Type", "text/plain"}}, "ok"};
  });
  ASSERT_TRUE(origin.start(443));

  constexpr int kProbeCalls = 300;
  constexpr int kWindowCalls = 1500;
  const json phases = json::array({
      {{"cmd", kProbe}, {"args", json::object()}, {"n", kProbeCalls}, {"expect", "held"}},
      {{"cmd", "kesta_window_ctl"}, {"args", {{"op", "framed"}}}, {"n", kWindowCalls}, {"expect", nullptr}},
  });

  wv::AppContext context = kesta::build_app_context();
  // The probe may be called wherever window control may.
  context.acl.grants[std::string(kProbe)] = context.acl.grants.at("kesta_window_ctl");

  main_thread = std::this_thread::get_id();
  watch_request_ends();

  std::string failure;
  auto setup = [&](wv::AppHandle& app) -> std::expected<void, std::string> {
    wv::WindowAttributes a;
    a.label = "main";
    a.page = wv::RemotePage{"https://app.kesta.example/threads/calls.html?tag=release#" +
                            test_support::percent_encode(phases.dump())};
    if (auto built = app.build_window(std::move(a)); !built) return std::unexpected(built.error());
    // Ends the loop a little after the page has reported, once the last tasks are done.
    std::thread([app, &mutex, &report, &failure] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      for (;;) {
        {
          std::lock_guard lock(mutex);
          if (report) break;
        }
        if (std::chrono::steady_clock::now() > end) {
          failure = "the page did not report";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      app.request_exit(0);
    }).detach();
    return {};
  };

  auto app = wv::Application::build(std::move(context), with_probe, setup);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(report && !report->is_discarded());
  ASSERT_FALSE(report->contains("failure")) << report->dump();
  ASSERT_EQ((*report)["phases"].size(), 2u);
  for (const auto& phase : (*report)["phases"]) {
    EXPECT_EQ(phase["ok"], phase["n"]) << phase.dump();
  }
  // Every call's request ended, and each on the event-loop thread.
  EXPECT_GE(ended_on_main.load() + ended_elsewhere.load(), kProbeCalls + kWindowCalls);
  EXPECT_EQ(ended_elsewhere.load(), 0);
}

}  // namespace
