// Writes a text as a double-quoted JavaScript string literal that reads back as exactly
// the same text: used for the page globals of the init scripts.
#pragma once

#include <string>
#include <string_view>

namespace kesta {

// `text` is UTF-8; a byte that is not part of valid UTF-8 is written as U+FFFD.
std::string script_string_literal(std::string_view text);

}  // namespace kesta
