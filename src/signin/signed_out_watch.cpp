#include "src/signin/signed_out_watch.h"

#include <system_error>
#include <thread>

#include "platform/url/url.h"
#include "signin/src/last_signed_out_seen.h"
#include "signin/src/signin_dir.h"
#include "signin/src/signin_log.h"
#include "signin/src/signout_stamp.h"
#include "src/signin/shared_signin_switch.h"

namespace kesta {
namespace {

namespace wv = platform::webview;

void on_main_window_event(const wv::WindowEvent& event, const wv::Window& window, const std::string& start_url) {
  if (event.kind == wv::WindowEventKind::FocusGained) (void)check_signed_out_elsewhere(window, start_url);
}

// Ends only when a check says the window is gone or no longer takes navigations.
void signed_out_watch_loop(wv::Window window, std::string start_url) {
  do {
    std::this_thread::sleep_for(kSignedOutWatchInterval);
  } while (check_signed_out_elsewhere(window, start_url));
}

}  // namespace

bool check_signed_out_elsewhere(const wv::Window& window, const std::string& start_url) {
  const std::int64_t stamp = signin::read_signed_out_at(signin::signin_dir());
  if (signin::last_signed_out_seen::raise(stamp)) {
    signin::log_signin_line(kSignedOutElsewhereLine);
    (void)window.clear_browsing_data();
    if (auto address = platform::url::parse(start_url)) return window.navigate(address->href()).has_value();
  }
  // Still there? Asked without a hop to the event loop, which would cost the check most
  // of its time; the address itself would not be used.
  return window.is_open();
}

void start_signed_out_watch(const wv::Window& main_window, const std::string& start_url) {
  if (!shared_signin_enabled()) return;
  (void)main_window.on_event([window = main_window, start_url](const wv::WindowEvent& event) {
    on_main_window_event(event, window, start_url);
  });
  // A thread the system refuses leaves the focus handler as the only watch.
  try {
    std::thread(signed_out_watch_loop, main_window, start_url).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace kesta
