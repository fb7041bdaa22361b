/*
 * Compares the window's present address with the panel address, both parsed afresh at each call,
 * and takes an address that is missing or does not parse as a no.
 */
#include "src/signin/own_page.h"

#include "config/app_context.h"
#include "config/build_settings.h"
#include "platform/url/url.h"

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

}  // namespace kesta
