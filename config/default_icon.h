// The icon every window shows unless it sets its own: desktop-icons/32x32.png.
#pragma once

#include "platform/context/context.h"

namespace kesta {

platform::webview::Icon default_window_icon();

}  // namespace kesta
