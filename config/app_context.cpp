#include "config/app_context.h"

#include "config/build_settings.h"
#include "config/default_icon.h"
#include "config/index_page.h"
#include "config/permissions.h"
#include "config/semver.h"
#include "platform/base/panic.h"

namespace kesta {
namespace {

platform::webview::Config configuration() {
  platform::webview::Config config;
  config.product_name = kProductName;
  config.version = kVersionText;
  config.identifier = build::kIdentifier;
  config.frontend_dist = kFrontendDist;
  config.bundle_icons.assign(std::begin(kBundleIcons), std::end(kBundleIcons));
  config.global_page_api = true;
  config.page_api_global = kPageApiGlobal;
  return config;
}

platform::webview::PackageInfo package_info(const platform::webview::SemVer& version) {
  platform::webview::PackageInfo package;
  package.name = kProductName;
  package.version = version;
  package.authors = kAuthors;
  package.description = kDescription;
  package.package_name = kPackageName;
  return package;
}

}  // namespace

platform::webview::AppContext build_app_context() {
  platform::webview::AppContext context;
  context.config = configuration();
  const auto version = parse_semver(context.config.version);
  if (!version) platform::base::panic("the built-in version text is not a semantic version");
  context.package = package_info(*version);
  const auto page = index_page();
  context.assets.emplace(std::string(kIndexPagePath),
                         platform::webview::Asset{std::string(kIndexPageMimeType),
                                                  {reinterpret_cast<const std::uint8_t*>(page.data()), page.size()}});
  context.default_icon = default_window_icon();
  auto tables = permission_tables();
  if (!tables) platform::base::panic("the built-in permission tables do not resolve: " + tables.error());
  context.acl = std::move(*tables);
  return context;
}

}  // namespace kesta
