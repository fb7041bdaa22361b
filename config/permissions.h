// This build's permission tables: the program's own manifest, the framework's manifests
// for its built-in command groups, the one capability, and the grants resolved from them.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "platform/acl/acl.h"

namespace kesta {

// The program's own commands, each with an "allow-" and a "deny-" permission.
inline constexpr std::string_view kOwnCommands[] = {
    "zuvo_devtools",
    "zuvo_private_window",
    "zuvo_set_options",
    "kesta_app_ready",
    "kesta_gate_open",
    "kesta_gate_show",
    "kesta_open_app_window",
    "kesta_open_window",
    "kesta_signin_forget",
    "kesta_signin_forget_here",
    "kesta_signin_mint",
    "kesta_signin_share",
    "kesta_signin_state",
    "kesta_update_begin",
    "kesta_update_chunk",
    "kesta_update_install",
    "kesta_window_ctl",
    "tts_available",
    "tts_speak",
    "tts_stop",
};

// Window labels that may call commands at all.
inline constexpr std::string_view kGrantedWindows[] = {"main", "kesta-battle-*", "private-*"};

// The group gathering the default sets of all built-in groups into its own default set.
inline constexpr std::string_view kFrameworkGroup = "framework";

// The permission identifier of a command: "_" written "-".
std::string permission_identifier(std::string_view command);

// 40 permissions, keyed by identifier; group "", no sets, no default set.
platform::acl::Manifest own_permissions();

// One manifest per built-in group, plus the framework group with the gathering set.
std::map<std::string, platform::acl::Manifest> framework_manifests();

// Grants the framework's default set and every own "allow-" permission to the granted
// windows, on the local pages and on https pages of the web origin's host, the sibling
// site and every subdomain of the ecosystem domain. Fails only if the web origin setting
// is not an address.
std::expected<platform::acl::Capability, std::string> app_capability();

// All manifests resolved against app_capability, patterns compiled; an error text if a
// built-in pattern or reference were ever wrong.
std::expected<platform::acl::Tables, std::string> permission_tables();

}  // namespace kesta
