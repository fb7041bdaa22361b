/*
 * Validates UTF-8 and trims white space by stepping through a text one decoded character at a
 * time. Both rest on decode, which yields nothing for an empty or malformed start: validation
 * takes that as failure, trimming as the place to stop. The trimmed view points into the caller's
 * bytes, which must outlive it.
 */
#include "signin/src/text.h"

#include <cstdint>
#include <optional>

namespace signin {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// Decodes one UTF-8 character at the start of `s`: the code point and its length.
std::optional<std::pair<char32_t, size_t>> decode(std::string_view s) {
  if (s.empty()) return std::nullopt;
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return std::pair<char32_t, size_t>{b0, 1};
  size_t length;
  char32_t c;
  char32_t min;
  // 0xc0 and 0xc1 could only start overlong forms, and bytes above 0xf4 only values beyond
  // 0x10ffff.
  if (b0 >= 0xc2 && b0 <= 0xdf) { length = 2; c = b0 & 0x1f; min = 0x80; }
  else if (b0 >= 0xe0 && b0 <= 0xef) { length = 3; c = b0 & 0x0f; min = 0x800; }
  else if (b0 >= 0xf0 && b0 <= 0xf4) { length = 4; c = b0 & 0x07; min = 0x10000; }
  else return std::nullopt;
  if (s.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3f);
  }
  // `min` catches overlong forms: e0 80 80 passes the bit tests but yields 0, below 0x800.
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
  return std::pair<char32_t, size_t>{c, length};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto d = decode(text);
    if (!d) return false;
    text.remove_prefix(d->second);
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  for (;;) {
    auto d = decode(text);
    if (!d || !is_white_space(d->first)) break;
    text.remove_prefix(d->second);
  }
  for (;;) {
    // The last character starts at the last byte that is not a continuation byte.
    size_t start = text.size();
    // Steps back over three continuation bytes at most, as many as a character can have. For 'a'
    // c2 a0, start goes from 3 to 2, then to 1 below; decode gives U+00A0 of length 2, which ends
    // exactly at 3, so both bytes go.
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xc0) == 0x80 &&
           text.size() - start < 3)
      --start;
    if (start == 0) break;
    --start;
    auto d = decode(text.substr(start));
    if (!d || start + d->second != text.size() || !is_white_space(d->first)) break;
    text.remove_suffix(d->second);
  }
  return text;
}

}  // namespace signin
