// The application group: facts about the program, and the listener commands under the
// application's names.
#include <string>

#include "platform/webview/builtin_call.h"
#include "platform/webview/builtin_commands.h"

namespace platform::webview::detail {
namespace {

// The pre-release and build parts bring their own separator, so an empty part leaves no stray "-"
// or "+". Version 1.2.3 with pre "beta.1" and build "7" gives "1.2.3-beta.1+7"; with both empty it
// gives "1.2.3".
std::string version_text(const SemVer& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) text += "-" + v.pre;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

Answer read_name(BuiltinCall& c) { return c.core.context.package.name; }
Answer read_version(BuiltinCall& c) { return version_text(c.core.context.package.version); }
Answer read_identifier(BuiltinCall& c) { return c.core.context.config.identifier; }
// The program cannot tell how it was packaged; it does not guess.
Answer read_bundle_kind(BuiltinCall&) { return nullptr; }
Answer read_framework_version(BuiltinCall&) { return std::string(kFrameworkVersion); }
Answer supports_multiple_windows(BuiltinCall&) { return true; }
// Goes through the events group's subscribe, so both command names read the same arguments and
// reach the same listeners; a listener added under one name can be removed under the other.
Answer add_listener(BuiltinCall& c) { return subscribe(c); }
Answer remove_listener(BuiltinCall& c) { return unsubscribe(c); }

// The names are matched whole by run_builtin_command, so each has to be unique across all groups.
constexpr BuiltinCommand kCommands[] = {
    {"application.read_name", read_name},
    {"application.read_version", read_version},
    {"application.read_identifier", read_identifier},
    {"application.read_bundle_kind", read_bundle_kind},
    {"application.read_framework_version", read_framework_version},
    {"application.supports_multiple_windows", supports_multiple_windows},
    {"application.add_listener", add_listener},
    {"application.remove_listener", remove_listener},
};

}  // namespace

// The span points into the static table, so it stays valid for the whole run.
std::span<const BuiltinCommand> application_commands() { return kCommands; }

}  // namespace platform::webview::detail
