/*
 * Sends named events from native code to the pages that registered for them. An emit checks the
 * name and turns the payload into text on the calling thread, then runs the delivery at once on
 * the event-loop thread or posts it there. Delivery walks one shared registry and evaluates a
 * small script in each matching page. The registry has no lock, so it must be touched on the
 * event-loop thread only.
 */
#include "platform/webview/events.h"

#include <webkit2/webkit2.h>

#include <vector>

#include "platform/webview/main_thread.h"

namespace platform::webview {
namespace {

using nlohmann::json;

struct Listener {
  Window window;
  std::string page;
  std::string event;
  std::uint64_t handler = 0;
};

// Event-loop thread only.
std::vector<Listener>& listeners() {
  static std::vector<Listener> all;
  return all;
}

// Escapes everything outside ASCII, so the result can stand inside script source, and replaces
// invalid UTF-8 instead of throwing.
std::string literal(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

// The delivery script for one listener; the page object ignores a page token not its own.
std::string delivery_script(const std::string& global, const Listener& to, const std::string& payload) {
  // With global "app", page "p1", handler 3, event "saved" and payload {"n":1} this gives
  // (function(a){if(a&&a.__deliver)a.__deliver("p1",3,"saved",{"n":1});})(window["app"]); and a
  // page without that object does nothing. The payload goes in unquoted, so it must already be
  // serialized JSON.
  std::string script = "(function(a){if(a&&a.__deliver)a.__deliver(";
  script += literal(to.page);
  script += ",";
  script += std::to_string(to.handler);
  script += ",";
  script += literal(to.event);
  script += ",";
  script += payload;
  script += ");})(window[";
  script += literal(global);
  script += "]);";
  return script;
}

// On the event-loop thread: runs the delivery in every matching listener's page, dropping
// listeners whose window is gone.
void deliver(const std::string& global, const std::optional<std::string>& label, const std::string& event,
             const std::string& payload) {
  auto& all = listeners();
  // Collected first and erased after the loop, since erasing here would invalidate the iteration.
  std::vector<Listener> gone;
  for (const Listener& to : all) {
    if (to.event != event) continue;
    if (label && to.window.label() != *label) continue;
    std::string script = delivery_script(global, to, payload);
    auto ran = to.window.with_webview([&script](WebKitWebView* view) {
      webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
    if (!ran) gone.push_back(to);
  }
  // Matches by window alone, so one failed delivery drops that window's listeners for other events
  // too.
  std::erase_if(all, [&](const Listener& l) {
    for (const Listener& g : gone) {
      if (g.window == l.window) return true;
    }
    return false;
  });
}

std::expected<void, std::string> send(const AppHandle& app, std::optional<std::string> label, std::string_view event,
                                      const nlohmann::ordered_json& payload) {
  if (!valid_event_name(event)) return std::unexpected(std::string(kInvalidEventNameError));
  // Both strings are made before queuing, so the job owns its data and the caller's payload may go
  // away.
  std::string global = app.context().config.page_api_global;
  std::string text = payload.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  auto work = [global = std::move(global), label = std::move(label), event = std::string(event),
               text = std::move(text)] { deliver(global, label, event, text); };
  if (on_main_thread()) {
    work();
    return {};
  }
  // Success means the delivery was queued; an event that nobody listens to succeeds as well.
  if (!post_to_main(std::move(work))) return std::unexpected(std::string(kLoopEndedError));
  return {};
}

}  // namespace

bool valid_event_name(std::string_view event) {
  if (event.empty() || event.size() > kMaxEventNameBytes) return false;
  for (char c : event) {
    // Explicit ASCII ranges keep the test independent of the locale; a UTF-8 letter such as é
    // fails on its first byte.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<void, std::string> emit(const AppHandle& app, std::string_view event,
                                      const nlohmann::ordered_json& payload) {
  return send(app, std::nullopt, event, payload);
}

std::expected<void, std::string> emit_to(const AppHandle& app, std::string_view label, std::string_view event,
                                         const nlohmann::ordered_json& payload) {
  return send(app, std::string(label), event, payload);
}

namespace detail {

void add_listener(const Window& window, std::string_view page, std::string_view event, std::uint64_t handler) {
  auto& all = listeners();
  // A new page in the window: the earlier page's listeners went with it.
  std::erase_if(all, [&](const Listener& l) { return l.window == window && l.page != page; });
  // What is left for this window belongs to this page, so the duplicate test needs no page
  // comparison.
  for (const Listener& l : all) {
    if (l.window == window && l.event == event && l.handler == handler) return;
  }
  all.push_back(Listener{window, std::string(page), std::string(event), handler});
}

void remove_listener(const Window& window, std::string_view page, std::string_view event, std::uint64_t handler) {
  std::erase_if(listeners(), [&](const Listener& l) {
    // The page must match too, so a late removal from an earlier page cannot take a newer page's
    // listener with the same handler number.
    return l.window == window && l.page == page && l.event == event && l.handler == handler;
  });
}

void drop_listeners(const Window& window) {
  std::erase_if(listeners(), [&](const Listener& l) { return l.window == window; });
}

}  // namespace detail
}  // namespace platform::webview
