#include "src/main/own_page.h"

#include "config/build_settings.h"
#include "platform/url/url.h"
#include "src/main/setup_main_window.h"

namespace kesta {

bool is_own_page(const platform::webview::Window& window) {
  const auto panel = platform::url::parse(build::kPanelAddress);
  if (!panel) return false;
  const auto current_text = window.url();
  if (!current_text) return false;
  const auto current = platform::url::parse(*current_text);
  if (!current) return false;
  if (current->scheme() != "https") return false;
  if (current->has_host() != panel->has_host() || current->hostname() != panel->hostname()) return false;
  return window.label() == kMainWindowLabel;
}

std::expected<nlohmann::json, std::string> kesta_gate_open(const platform::webview::Window& window) {
  if (!is_own_page(window)) return std::unexpected(std::string(kGateNotOwnPage));
  auto shown = window.show();
  if (!shown) return std::unexpected(shown.error());
  return nullptr;
}

std::expected<nlohmann::json, std::string> kesta_gate_show(const platform::webview::Window& window) {
  return kesta_gate_open(window);
}

std::expected<nlohmann::json, std::string> kesta_app_ready(const platform::webview::Window& window) {
  if (!is_own_page(window)) return std::unexpected(std::string(kReadyNotOwnPage));
  return nullptr;
}

}  // namespace kesta
