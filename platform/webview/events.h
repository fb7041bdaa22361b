// Native-to-page events: pages listen through the page object; the native side (or a page,
// through the event commands) emits to every listener of every window, or to one window.
// Deliveries to a window run in the order they were emitted.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/webview/app_handle.h"
#include "platform/webview/window.h"

namespace platform::webview {

inline constexpr std::size_t kMaxEventNameBytes = 256;
inline constexpr std::string_view kInvalidEventNameError =
    "invalid event name: use 1 to 256 letters, digits and the characters - / : _";

// Letters, digits, '-', '/', ':' and '_'; 1 to 256 bytes ("app://update-progress").
bool valid_event_name(std::string_view event);

// To every listener of every window. Any thread. The payload keeps its members in the
// order they were given, so an ordered value reaches the page as written.
std::expected<void, std::string> emit(const AppHandle& app, std::string_view event,
                                      const nlohmann::ordered_json& payload);
// To the listeners of the window with this label. Any thread.
std::expected<void, std::string> emit_to(const AppHandle& app, std::string_view label, std::string_view event,
                                         const nlohmann::ordered_json& payload);

namespace detail {
// The listener registry, kept on the event-loop thread. A listener belongs to the page
// instance that registered it (`page`, the page object's own token): a window's listeners
// go when its main frame commits a new page and when the window goes, so that no event
// reaches a document that did not ask for it.
void add_listener(const Window& window, std::string_view page, std::string_view event, std::uint64_t handler);
void remove_listener(const Window& window, std::string_view page, std::string_view event, std::uint64_t handler);
void drop_listeners(const Window& window);
}  // namespace detail

}  // namespace platform::webview
