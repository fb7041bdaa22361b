/*
 * Picks the main window's start address, falling back to the panel address whenever a check on the
 * argument fails.
 */
#include "src/main/start_url.h"

#include <glib.h>

#include "config/build_settings.h"
#include "platform/url/url.h"

namespace kesta {

std::string choose_start_url(std::optional<std::string_view> first_argument) {
  const std::string panel(build::kPanelAddress);
  if (!first_argument) return panel;
  const std::string_view argument = *first_argument;
  // Checked before parsing, so that broken bytes never reach the URL parser.
  if (!g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr)) return panel;
  auto given = platform::url::parse(argument);
  auto own = platform::url::parse(panel);
  if (!given || !own) return panel;
  if (given->scheme() != "https") return panel;
  if (!given->has_host() || !own->has_host() || given->hostname() != own->hostname()) return panel;
  return std::string(argument);
}

}  // namespace kesta
