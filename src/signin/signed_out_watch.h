// The sign-out watch: when another shell of the user signs out, it writes a newer stamp
// into the sign-in directory; this shell then clears the main window's browsing data and
// sends it back to its start address, where the panel shows its sign-in wall. The stamp
// is looked at every 1.5 s on a thread of its own and whenever the main window gains
// focus.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/webview/window.h"

namespace kesta {

inline constexpr std::chrono::milliseconds kSignedOutWatchInterval{1500};
inline constexpr std::string_view kSignedOutElsewhereLine =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// Called once by the set-up hook, after the main window is built: does nothing when
// shared sign-in is off; otherwise registers the focus handler and starts the detached
// watcher thread, each with its own copy of the window and the start address.
void start_signed_out_watch(const platform::webview::Window& main_window, const std::string& start_url);

// One look at the stamp; acts on a stamp newer than the newest one acted on (exactly
// one of several checks at once does). True while the watch should go on: the
// navigation was accepted, or the window still answers.
bool check_signed_out_elsewhere(const platform::webview::Window& window, const std::string& start_url);

}  // namespace kesta
