// The own-page test: the sign-in commands and the gates answer only the application's own
// page, the panel page in the main window.
#pragma once

#include "platform/webview/window.h"

namespace kesta {

// True when the window is the main window and its web view now shows an https page on
// the panel address's host (any port, path, query or fragment). Any thread.
bool is_own_page(const platform::webview::Window& window);

}  // namespace kesta
