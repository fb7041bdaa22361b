// Text rules on UTF-8: well-formedness as Unicode defines it (U+0000 included; no
// surrogates, no overlong forms, nothing beyond U+10FFFF), and trimming of the Unicode
// White_Space characters, and ASCII's own lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace platform::base {

bool is_valid_utf8(std::string_view text);

// `text` without the White_Space characters at its ends. Bytes that are not well-formed
// UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

// `text` with the ASCII letters A to Z lower-cased; every other byte as it is.
std::string ascii_lower(std::string_view text);

}  // namespace platform::base
