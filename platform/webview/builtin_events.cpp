// The events group: listeners of the calling page, and events sent to every window or to
// one.
#include "platform/webview/arguments.h"
#include "platform/webview/builtin_call.h"
#include "platform/webview/builtin_commands.h"
#include "platform/webview/events.h"
#include "platform/webview/page_calls.h"

namespace platform::webview::detail {
namespace {

// The name is checked here, before any listener or emit call sees it, so all four commands refuse
// a bad event name with the same text, naming the "event" argument.
std::expected<std::string, std::string> read_event(const Invocation& call) {
  auto event = read_text(call, "event");
  if (!event) return event;
  if (!valid_event_name(*event)) {
    return std::unexpected(argument_error_text(call.command, "event", kInvalidEventNameError));
  }
  return event;
}

// A listener as the subscribe and unsubscribe commands name it, in their order.
struct Listener {
  std::string event;
  std::uint64_t handler;
  std::string page;
};

// Stops at the first argument that fails, so a call with several bad arguments reports only the
// earliest in the order event, handler, page.
std::expected<Listener, std::string> read_listener(const Invocation& call) {
  auto event = read_event(call);
  if (!event) return std::unexpected(event.error());
  auto handler = read_unsigned(call, "handler");
  if (!handler) return std::unexpected(handler.error());
  auto page = read_text(call, "page");
  if (!page) return std::unexpected(page.error());
  return Listener{std::move(*event), *handler, std::move(*page)};
}

// A missing or malformed event name is reported before anything is sent, and an error from emit
// becomes the command's own error. On success the page gets null.
Answer send(BuiltinCall& c) {
  auto event = read_event(c.invocation);
  if (!event) return std::unexpected(event.error());
  auto sent = emit(c.invocation.app, *event, read_any(c.invocation, "payload"));
  if (!sent) return std::unexpected(sent.error());
  return nullptr;
}

// The target is read before the event, so its error is the one reported when both are wrong.
Answer send_to(BuiltinCall& c) {
  auto target = read_text(c.invocation, "target");
  if (!target) return std::unexpected(target.error());
  auto event = read_event(c.invocation);
  if (!event) return std::unexpected(event.error());
  auto sent = emit_to(c.invocation.app, *target, *event, read_any(c.invocation, "payload"));
  if (!sent) return std::unexpected(sent.error());
  return nullptr;
}

constexpr BuiltinCommand kCommands[] = {
    {kListenCommand, subscribe},
    {kUnlistenCommand, unsubscribe},
    {"events.send", send},
    {"events.send_to", send_to},
};

}  // namespace

// The listener is tied to the calling window as well as to the page, event and handler read from
// the call. The answer is the handler number the page itself passed in, not a newly made one.
Answer subscribe(BuiltinCall& c) {
  auto listener = read_listener(c.invocation);
  if (!listener) return std::unexpected(listener.error());
  add_listener(c.invocation.window, listener->page, listener->event, listener->handler);
  return listener->handler;
}

// Needs the same event, handler and page that were given to subscribe, from the same window. The
// answer is null whatever remove_listener did, so the page cannot tell from it if a listener was
// there.
Answer unsubscribe(BuiltinCall& c) {
  auto listener = read_listener(c.invocation);
  if (!listener) return std::unexpected(listener.error());
  remove_listener(c.invocation.window, listener->page, listener->event, listener->handler);
  return nullptr;
}

std::span<const BuiltinCommand> events_commands() { return kCommands; }

}  // namespace platform::webview::detail
