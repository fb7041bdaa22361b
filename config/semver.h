// Semantic version text ("1.0.0", "2.1.3-rc.1+build.5") read into its parts.
#pragma once

#include <optional>
#include <string_view>

#include "platform/context/context.h"

namespace kesta {

// None unless the text is MAJOR.MINOR.PATCH of decimal numbers without leading zeros,
// optionally followed by "-" and dot-separated pre-release identifiers, then "+" and
// dot-separated build identifiers (ASCII letters, digits and '-', none empty; numeric
// pre-release identifiers without leading zeros).
std::optional<platform::webview::SemVer> parse_semver(std::string_view text);

}  // namespace kesta
