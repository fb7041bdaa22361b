// Small text rules shared by the sign-in files: UTF-8 validity and trimming of
// Unicode White_Space at both ends of a UTF-8 text.
#pragma once

#include <string_view>

namespace signin {

bool is_valid_utf8(std::string_view text);
// `text` without the Unicode White_Space characters at its ends. Bytes that are not
// valid UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace signin
