/*
 * Finds the handler for a page's call by its full command name, runs it and sends its answer. The
 * tables of the five groups are merged once into a shared map, which is only read afterwards. A
 * name missing from the map is looked for among the groups without a part here: if found, the call
 * is rejected with a clear text, otherwise false leaves the call unanswered for the caller.
 */
#include "platform/webview/builtin_commands.h"

#include <unordered_map>

#include "platform/acl/acl.h"
#include "platform/acl/builtin_commands.h"
#include "platform/webview/builtin_call.h"

namespace platform::webview {
namespace {

using detail::BuiltinCommand;

// Every group's table in one map, built on first use.
const std::unordered_map<std::string_view, detail::BuiltinHandler>& handlers() {
  static const auto table = [] {
    std::unordered_map<std::string_view, detail::BuiltinHandler> all;
    for (auto group : {detail::application_commands(), detail::events_commands(), detail::paths_commands(),
                       detail::views_commands(), detail::windows_commands()}) {
      // The keys are views into the groups' static tables, so the names must outlive the map. A
      // repeated name would keep its first handler, since emplace does not overwrite.
      for (const BuiltinCommand& command : group) all.emplace(command.name, command.handler);
    }
    return all;
  }();
  return table;
}

// Groups this shell has no part for: their commands pass the check, then say so.
constexpr std::string_view kUnsupportedGroups[] = {"images", "menus", "trays", "handles"};

// Only names in the acl table count, so a made-up command in the "menus" group gives false.
bool unsupported(std::string_view command) {
  for (const auto& builtin : acl::kBuiltinCommands) {
    for (std::string_view group : kUnsupportedGroups) {
      if (builtin.group == group && acl::qualified_command(builtin.group, builtin.command) == command) return true;
    }
  }
  return false;
}

}  // namespace

std::string not_supported_text(std::string_view command) {
  std::string text(command);
  text += ": not supported by this shell";
  return text;
}

namespace detail {
namespace {
// Null when the window is no longer in core.windows; otherwise the pointer is borrowed from that
// map.
WindowRecord* record_of(Core& core, const Window& window) {
  for (auto& [label, record] : core.windows) {
    if (Window(record->label, record->id) == window) return record.get();
  }
  return nullptr;
}
}  // namespace

std::expected<WindowRecord*, std::string> calling_window(const BuiltinCall& call) {
  if (!call.record) return std::unexpected(std::string(kWindowClosedError));
  return call.record;
}

bool run_builtin_command(Core& core, Invocation& call) {
  const auto& table = handlers();
  auto found = table.find(call.command);
  if (found == table.end()) {
    if (!unsupported(call.command)) return false;
    call.responder.reject(not_supported_text(call.command));
    return true;
  }
  BuiltinCall c{core, call, record_of(core, call.window)};
  respond(call, found->second(c));
  return true;
}

}  // namespace detail
}  // namespace platform::webview
