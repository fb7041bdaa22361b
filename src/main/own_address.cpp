#include "src/main/own_address.h"

#include "config/build_settings.h"

namespace kesta {

std::expected<platform::url::Url, AddressRefusal> own_address(std::string_view url) {
  const auto panel = platform::url::parse(build::kPanelAddress);
  if (!panel) return std::unexpected(AddressRefusal::NoPanelAddress);
  auto parsed = platform::url::parse(url);
  if (!parsed) return std::unexpected(AddressRefusal::BadAddress);
  if (parsed->scheme() != "https") return std::unexpected(AddressRefusal::ForeignHost);
  // Both hosts in the parser's serialised form: lower case, international names in ASCII.
  if (!parsed->has_host() || !panel->has_host() || parsed->hostname() != panel->hostname()) {
    return std::unexpected(AddressRefusal::ForeignHost);
  }
  return std::move(*parsed);
}

std::string refusal_text(AddressRefusal refusal, const AddressRefusalTexts& texts) {
  switch (refusal) {
    case AddressRefusal::NoPanelAddress:
      return std::string(texts.no_panel_address);
    case AddressRefusal::BadAddress:
      return std::string(texts.bad_address);
    case AddressRefusal::ForeignHost:
      break;
  }
  return std::string(texts.foreign_host);
}

}  // namespace kesta
