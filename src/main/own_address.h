// The own-address test of the commands that open windows or program copies: an https
// address whose host is the panel address's host (port, path and the rest not compared).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace kesta {

enum class AddressRefusal {
  NoPanelAddress,  // the built-in panel address does not parse
  BadAddress,      // the given address does not parse
  ForeignHost,     // not https, no host, or another host
};

// The parsed address when it passes.
std::expected<platform::url::Url, AddressRefusal> own_address(std::string_view url);

// What a command answers each refusal with.
struct AddressRefusalTexts {
  std::string_view no_panel_address, bad_address, foreign_host;
};
std::string refusal_text(AddressRefusal refusal, const AddressRefusalTexts& texts);

}  // namespace kesta
