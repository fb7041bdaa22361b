#include "src/main/gates.h"

#include "src/signin/own_page.h"

namespace kesta {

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

platform::webview::Answer kesta_gate_open(platform::webview::Invocation& call) { return kesta_gate_open(call.window); }

platform::webview::Answer kesta_gate_show(platform::webview::Invocation& call) { return kesta_gate_show(call.window); }

platform::webview::Answer kesta_app_ready(platform::webview::Invocation& call) { return kesta_app_ready(call.window); }

}  // namespace kesta
