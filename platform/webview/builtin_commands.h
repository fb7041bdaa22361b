// The framework's built-in commands, answered by the framework itself once a call has
// passed the permission check: application facts, events, path arithmetic, reads of the
// calling window's state with the maximize toggle, and web view facts. The groups this
// shell has no part for (menus, tray icons, images, resource handles) answer
// "<command>: not supported by this shell". A page calls them by "<group>.<command>", the
// names of the acl's built-in command table.
#pragma once

#include <string>
#include <string_view>

#include "platform/webview/invoke.h"

namespace platform::webview {

inline constexpr std::string_view kListenCommand = "events.subscribe";
inline constexpr std::string_view kUnlistenCommand = "events.unsubscribe";

// This framework's version, as the application commands report it.
inline constexpr std::string_view kFrameworkVersion = "0.1.0";

// "<command>: not supported by this shell"
std::string not_supported_text(std::string_view command);

namespace detail {
struct Core;
// True when `call` names a built-in command; it has then been answered.
bool run_builtin_command(Core& core, Invocation& call);
}  // namespace detail

}  // namespace platform::webview
