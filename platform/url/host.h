// The host parser: IPv6 in brackets, opaque hosts of non-special schemes, and domains
// (UTS 46 to ASCII, then IPv4 when the last label is a number). Gives the serialised host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// `input` is UTF-8 text as it stood in the address; `opaque` is true for non-special schemes.
std::optional<std::string> parse_host(std::u32string_view input, bool opaque);

// UTS 46 ToASCII with the URL rules (non-transitional, bidi and joiner checks, no hyphen
// or DNS length checks), followed by the forbidden-code-point check.
std::optional<std::string> domain_to_ascii(std::string_view domain_utf8);

}  // namespace platform::url
