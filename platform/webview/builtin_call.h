// What the built-in command groups share: one call as a built-in command sees it, the
// shape of a group's table, and the tables themselves (one file per group). Internal to
// platform/webview.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/webview/core.h"
#include "platform/webview/invoke.h"

namespace platform::webview::detail {

struct BuiltinCall {
  Core& core;
  Invocation& invocation;
  WindowRecord* record;  // the calling window, or null when it is gone
};

using BuiltinHandler = Answer (*)(BuiltinCall& call);

struct BuiltinCommand {
  std::string_view name;  // "<group>.<command>"
  BuiltinHandler handler;
};

// {"x":x,"y":y} and {"width":w,"height":h}, as the window and view commands answer them.
inline nlohmann::json xy(int x, int y) { return nlohmann::json{{"x", x}, {"y", y}}; }
inline nlohmann::json wh(int w, int h) { return nlohmann::json{{"width", w}, {"height", h}}; }

// The calling window, or kWindowClosedError when it is gone.
std::expected<WindowRecord*, std::string> calling_window(const BuiltinCall& call);

// The events group's listener commands, which the application group answers too.
Answer subscribe(BuiltinCall& call);
Answer unsubscribe(BuiltinCall& call);

std::span<const BuiltinCommand> application_commands();
std::span<const BuiltinCommand> events_commands();
std::span<const BuiltinCommand> paths_commands();
std::span<const BuiltinCommand> views_commands();
std::span<const BuiltinCommand> windows_commands();

}  // namespace platform::webview::detail
