// The application context the framework is built from: identity, package information,
// the default window icon, the built-in pages and the permission tables.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/acl/acl.h"

namespace platform::webview {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // after '-', empty when absent
  std::string build;  // after '+', empty when absent
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Config {
  std::string product_name;
  std::string version;  // as text
  std::string identifier;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  bool global_page_api = true;
  // Name of the page object the framework installs in every page (window.NAME).
  std::string page_api_global;
};

// 8-bit RGBA, rows top first.
struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// A built-in page served from the application's own scheme.
struct Asset {
  std::string mime_type;
  std::span<const std::uint8_t> bytes;  // static storage
};

struct AppContext {
  Config config;
  PackageInfo package;
  Icon default_icon;
  std::map<std::string, Asset> assets;  // keyed by path, e.g. "/index.html"
  acl::Tables acl;
};

}  // namespace platform::webview
