#include "config/permissions.h"

#include <array>

#include "config/build_settings.h"
#include "platform/acl/builtin_commands.h"
#include "platform/url/url.h"

namespace kesta {
namespace {

using platform::acl::Manifest;
using platform::acl::Permission;
using platform::acl::PermissionSet;

void add_pair(Manifest& manifest, std::string_view command) {
  const std::string id = permission_identifier(command);
  manifest.permissions.emplace("allow-" + id, Permission{"allow-" + id, {std::string(command)}, {}});
  manifest.permissions.emplace("deny-" + id, Permission{"deny-" + id, {}, {std::string(command)}});
}

// The https pattern of one host; a host given with a port keeps it, so that an origin on a
// non-default port still matches its own pages.
platform::url::PatternInit https_host(std::string hostname, std::string port = {}) {
  platform::url::PatternInit init;
  init.protocol = "https";
  init.hostname = std::move(hostname);
  if (!port.empty()) init.port = std::move(port);
  return init;
}

std::expected<platform::url::PatternInit, std::string> web_origin_pattern() {
  const auto origin = platform::url::parse(build::kWebOrigin);
  if (!origin || !origin->has_host()) {
    return std::unexpected("the web origin is not an address: " + std::string(build::kWebOrigin));
  }
  return https_host(origin->hostname(), origin->port());
}

}  // namespace

std::string permission_identifier(std::string_view command) {
  std::string id(command);
  for (char& c : id) {
    if (c == '_') c = '-';
  }
  return id;
}

Manifest own_permissions() {
  Manifest manifest;
  for (const auto command : kOwnCommands) add_pair(manifest, command);
  return manifest;
}

std::map<std::string, Manifest> framework_manifests() {
  std::map<std::string, Manifest> manifests;
  for (const auto group : platform::acl::kBuiltinGroups) {
    Manifest& manifest = manifests[std::string(group)];
    manifest.group = group;
    manifest.default_set = PermissionSet{"default", {}};
  }
  for (const auto& builtin : platform::acl::kBuiltinCommands) {
    Manifest& manifest = manifests.at(std::string(builtin.group));
    add_pair(manifest, builtin.command);
    if (builtin.opened_by_default) {
      manifest.default_set->permissions.push_back("allow-" + permission_identifier(builtin.command));
    }
  }
  Manifest gathering;
  gathering.group = kFrameworkGroup;
  gathering.default_set = PermissionSet{"default", {}};
  for (const auto group : platform::acl::kBuiltinGroups) {
    gathering.default_set->permissions.push_back(std::string(group) + ":default");
  }
  manifests.emplace(std::string(kFrameworkGroup), std::move(gathering));
  return manifests;
}

std::expected<platform::acl::Capability, std::string> app_capability() {
  const auto web_origin = web_origin_pattern();
  if (!web_origin) return std::unexpected(web_origin.error());
  platform::acl::Capability capability;
  capability.windows.assign(std::begin(kGrantedWindows), std::end(kGrantedWindows));
  capability.local = true;
  capability.remote = {
      *web_origin,
      https_host(std::string(build::kSiblingSiteHost)),
      https_host("*." + std::string(build::kEcosystemDomain)),
  };
  capability.permissions.push_back(std::string(kFrameworkGroup) + ":default");
  for (const auto command : kOwnCommands) capability.permissions.push_back("allow-" + permission_identifier(command));
  return capability;
}

std::expected<platform::acl::Tables, std::string> permission_tables() {
  auto capability = app_capability();
  if (!capability) return std::unexpected(capability.error());
  auto manifests = framework_manifests();
  manifests.emplace("", own_permissions());
  const std::array capabilities = {std::move(*capability)};
  return platform::acl::resolve(std::move(manifests), capabilities);
}

}  // namespace kesta
