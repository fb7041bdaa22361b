// The webview framework on a real display: each scenario runs a real application in a
// child process of its own (GTK and the application exist once per process).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/webview/application.h"
#include "platform/webview/asset_scheme.h"
#include "platform/webview/main_thread.h"

namespace wv = platform::webview;

namespace {

// The script stores window.__seen as text before the frame loads, and the listener is in place
// before the iframe is parsed, so the frame's message cannot be missed. The title then becomes
// "<top>|<frame>".
constexpr std::string_view kTopPage =
    "<!doctype html><title>x</title><body><script>"
    "var seen = String(window.__seen);"
    "addEventListener('message', function (e) { document.title = seen + '|' + e.data; });"
    "</script><iframe src='/frame.html'></iframe></body>";
// Sends the frame's own view of window.__seen to the parent; String() turns a missing value into
// "undefined".
constexpr std::string_view kFramePage =
    "<!doctype html><script>parent.postMessage(String(window.__seen), '*');</script>";

// Gives a view without copying, so the text must outlive every use of the span. The pages passed
// in are constants with static lifetime.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

wv::AppContext test_context() {
  wv::AppContext context;
  context.config.product_name = "framework-test";
  context.default_icon.width = 32;
  context.default_icon.height = 32;
  // Four bytes per pixel, so 32 x 32 needs 4096 bytes; the buffer has to agree with the width and
  // height above.
  context.default_icon.rgba.assign(32 * 32 * 4, 0x80);
  context.assets["/top.html"] = {"text/html", bytes_of(kTopPage)};
  context.assets["/frame.html"] = {"text/html", bytes_of(kFramePage)};
  return context;
}

// Failures collected in the child; the child's exit status tells the parent.
std::vector<std::string> failures;
// Records a failure and carries on, so one run can report several. Google Test's own macros would
// record in the child, where the parent cannot see it.
void expect(bool ok, std::string what) {
  if (!ok) failures.push_back(std::move(what));
}
// Turns the collected failures into the exit status that EXPECT_EXIT checks. _Exit skips static
// destructors and exit handlers, so nothing left over from GTK gets to run. Threads that use the
// list must be joined before this call.
[[noreturn]] void finish() {
  for (auto& f : failures) std::fprintf(stderr, "FAILED: %s\n", f.c_str());
  std::fflush(stderr);
  std::_Exit(failures.empty() ? 0 : 1);
}

// Ends the child if a scenario stalls, so a hang shows up as a failure.
gboolean give_up(gpointer) {
  // Status 2 keeps a stall apart from failed expectations, which end with 1.
  std::fprintf(stderr, "FAILED: scenario did not finish\n");
  std::_Exit(2);
}

// The set-up hook builds the window and starts a worker, which drives the window through its
// handle while run() turns the event loop. The worker's close() removes the last window, and that
// is what lets run() return.
void windows_and_handles() {
  std::thread worker;
  std::vector<std::string> worker_notes;
  auto setup = [&](wv::AppHandle& app) -> std::expected<void, std::string> {
    g_timeout_add_seconds(60, give_up, nullptr);
    expect(wv::on_main_thread(), "set-up hook on the event-loop thread");

    wv::WindowAttributes a;
    a.label = "first";
    a.page = wv::LocalPage{"/top.html"};
    a.title = "First";
    a.inner_size = {640, 480};
    // The script has to run before the page's own script, which reads the value at once; otherwise
    // the title would start with "undefined".
    a.init_script = "window.__seen = 'init';";
    auto window = app.build_window(a);
    if (!window) return std::unexpected(window.error());

    // The attributes are reused unchanged, so this second build asks for the label "first" again.
    auto again = app.build_window(a);
    expect(!again && again.error() == wv::kLabelTakenError, "a label exists at most once");
    a.label = "";
    auto unnamed = app.build_window(a);
    expect(!unnamed && unnamed.error() == wv::kEmptyLabelError, "an empty label is refused");
    expect(app.window("first").has_value() && *app.window("first") == *window, "lookup by label");
    expect(!app.window("First").has_value(), "labels are compared exactly");

    // Stays null unless the callback ran. It is read right after with_webview returns, which
    // relies on the call finishing its work first when made on the event-loop thread.
    GtkWindow* native = nullptr;
    (void)window->with_webview([&](WebKitWebView* view) {
      native = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
      // The page reports what the init script left in the top frame and in its frame.
      g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                         const char* title = webkit_web_view_get_title(v);
                         // The title also changes to the initial "x"; only a title with '|'
                         // carries the report from both frames.
                         if (title && std::string_view(title).find('|') != std::string_view::npos) {
                           expect(std::string_view(title) == "init|undefined",
                                  std::string("init script in top frame only, page saw ") + title);
                         }
                       }),
                       nullptr);
    });
    GdkPixbuf* icon = native ? gtk_window_get_icon(native) : nullptr;
    expect(icon && gdk_pixbuf_get_width(icon) == 32 && gdk_pixbuf_get_height(icon) == 32,
           "every window carries the default icon");

    // The handle is copied into the thread because the local one is gone once the hook returns.
    worker = std::thread([window = *window] {
      expect(!wv::on_main_thread(), "worker is not the event-loop thread");
      // Work queued by one thread runs in the order it was queued.
      auto order = std::make_shared<std::vector<int>>();
      // The blocking call after this loop is queued behind the 500 items, so when it returns they
      // have all run and the worker can read the vector. The shared pointer keeps the vector alive
      // for every queued item.
      for (int i = 0; i < 500; ++i) wv::post_to_main([order, i] { order->push_back(i); });
      (void)wv::run_on_main([] {});
      // The size is checked first, so the comparison below never indexes past the end.
      bool in_order = order->size() == 500;
      for (int i = 0; in_order && i < 500; ++i) in_order = (*order)[i] == i;
      expect(in_order, "queued work runs in order");

      expect(window.set_title("Renamed").has_value(), "set_title from a worker");
      expect(window.set_inner_size({700, 500}).has_value(), "set_inner_size from a worker");
      auto bad = window.set_inner_size({0, 500});
      expect(!bad && bad.error() == wv::kInvalidSizeError, "a zero size is refused");
      expect(window.center().has_value() && window.set_decorations(false).has_value() &&
                 window.set_decorations(true).has_value(),
             "window operations from a worker");
      auto visible = window.is_visible();
      expect(visible && *visible, "the window is visible");

      // Wait until the page reported, then close.
      for (int i = 0; i < 600; ++i) {
        std::string title;
        (void)window.with_webview([&](WebKitWebView* v) {
          // The title may be null while the page has not set one yet.
          if (const char* t = webkit_web_view_get_title(v)) title = t;
        });
        if (title.find('|') != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      auto url = window.url();
      expect(url && *url == wv::local_page_url("/top.html"), "the built-in page is served by the own scheme");
      expect(window.is_open(), "an open window is open, also to a worker");
      expect(window.close().has_value(), "close from a worker");
      // Once the window is gone every operation answers with an error, never hangs.
      for (int i = 0; i < 200; ++i) {
        auto after = window.url();
        if (!after) {
          // Both errors are valid: the window may be gone while the loop still runs, or the loop
          // may already have ended because this was the last window.
          expect(after.error() == wv::kWindowClosedError || after.error() == wv::kLoopEndedError,
                 "a closed window answers with an error: " + after.error());
          expect(!window.is_open(), "a window that answers no more is not open");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      expect(false, "the window never went away");
    });
    return {};
  };
  auto app = wv::Application::build(test_context(), nullptr, setup);
  if (!app) {
    std::fprintf(stderr, "FAILED: build: %s\n", app.error().c_str());
    std::_Exit(1);
  }
  int code = (*app)->run();
  // The worker adds to the failure list, so it has to be finished before finish() reads it.
  worker.join();
  expect(code == 0, "the last window closed ends the loop with code 0");
  finish();
}

// Four threads send requests without pause while a fifth asks the application to exit. Every
// request in flight at that moment must still be answered, or a worker would stay blocked and
// join() would not return.
void exit_request_answers_waiting_threads() {
  std::vector<std::thread> workers;
  std::atomic<int> answered{0}, open_after_end{0};
  auto setup = [&](wv::AppHandle& app) -> std::expected<void, std::string> {
    g_timeout_add_seconds(60, give_up, nullptr);
    wv::WindowAttributes a;
    a.label = "busy";
    a.page = wv::LocalPage{"/frame.html"};
    auto window = app.build_window(a);
    if (!window) return std::unexpected(window.error());
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([window = *window, &answered, &open_after_end] {
        // Keeps asking until the loop is gone; each request gets an answer.
        while (true) {
          auto r = window.url();
          // Only the loop-ended error stops a worker; a normal answer or another error makes it
          // ask again.
          if (!r && r.error() == wv::kLoopEndedError) break;
        }
        if (window.is_open()) open_after_end++;
        answered++;
      });
    }
    // Takes the handle by copy, since the thread is detached and sleeps beyond the hook's return.
    // The 300 ms give the workers time to be in the middle of their requests.
    std::thread([app] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      app.request_exit(7);
    }).detach();
    return {};
  };
  auto app = wv::Application::build(test_context(), nullptr, setup);
  if (!app) std::_Exit(1);
  int code = (*app)->run();
  // The counters are final only after every worker has been joined.
  for (auto& w : workers) w.join();
  expect(code == 7, "the exit code of the request: " + std::to_string(code));
  expect(answered == 4, "every waiting thread got its answer");
  expect(open_after_end == 0, "no window is open once the loop has ended");
  finish();
}

// State is keyed by type: 41 is stored, 42 is refused without replacing it, and a type with no
// value yields a null pointer.
void managed_state_one_per_type() {
  auto setup = [&](wv::AppHandle& app) -> std::expected<void, std::string> {
    expect(app.manage<int>(41), "first value of a type is kept");
    expect(!app.manage<int>(42), "a second value of the same type is refused");
    auto value = app.state<int>();
    expect(value && *value == 41, "the kept value is handed out");
    expect(app.state<double>() == nullptr, "no value of an unmanaged type");
    // There is no window here whose closing would end the loop, so the hook itself asks for the
    // exit.
    app.request_exit(0);
    return {};
  };
  auto app = wv::Application::build(test_context(), nullptr, setup);
  if (!app) std::_Exit(1);
  expect((*app)->run() == 0, "exit code");
  finish();
}

// The process is expected to die with the hook's error in its message. Both _Exit calls lead to a
// failed test: status 0 does not count as a death, and status 1 comes without the expected text.
void failing_setup_hook() {
  auto setup = [](wv::AppHandle&) -> std::expected<void, std::string> { return std::unexpected("boom"); };
  auto app = wv::Application::build(test_context(), nullptr, setup);
  if (!app) std::_Exit(1);
  (*app)->run();
  std::_Exit(0);
}

// The variables must be removed before build(), where the display is needed. This happens in the
// child, so the other tests keep their display.
void no_display() {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  auto app = wv::Application::build(test_context(), nullptr, nullptr);
  expect(!app && app.error() == wv::kNoDisplayError, "building without a display fails with the framework's error");
  finish();
}

class FrameworkTest : public ::testing::Test {
 protected:
  // In the "threadsafe" style the child starts the test binary afresh and runs just this test,
  // instead of continuing from a fork of the parent. GTK and any threads thus start from a clean
  // process.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The empty pattern accepts whatever is on stderr, so the exit code alone decides.
TEST_F(FrameworkTest, WindowsAndHandles) { EXPECT_EXIT(windows_and_handles(), testing::ExitedWithCode(0), ""); }

TEST_F(FrameworkTest, ExitRequestAnswersWaitingThreads) {
  EXPECT_EXIT(exit_request_answers_waiting_threads(), testing::ExitedWithCode(0), "");
}

TEST_F(FrameworkTest, ManagedStateOnePerType) {
  EXPECT_EXIT(managed_state_one_per_type(), testing::ExitedWithCode(0), "");
}

TEST_F(FrameworkTest, FailingSetupHookPanics) {
  // Here the text matters as well: the message has to contain "boom", the error returned by the
  // hook.
  EXPECT_DEATH(failing_setup_hook(), "Failed to setup app: error encountered during setup hook: boom");
}

TEST_F(FrameworkTest, NoDisplayIsABuildError) { EXPECT_EXIT(no_display(), testing::ExitedWithCode(0), ""); }

}  // namespace
