#include "platform/base/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::base {
namespace {

// A UTF-8 character is at most this long: ICU's macros look at no more than this window,
// so offsets stay small however long the text is.
constexpr std::size_t kMaxCharacterBytes = 4;

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// The character starting at `at`, negative when ill-formed, and its length.
UChar32 next_character(std::string_view text, std::size_t at, std::size_t& length) {
  const auto window = static_cast<std::int32_t>(std::min(kMaxCharacterBytes, text.size() - at));
  std::int32_t offset = 0;
  UChar32 c;
  U8_NEXT(bytes_of(text) + at, offset, window, c);
  length = static_cast<std::size_t>(offset);
  return c;
}

// The character ending at `end`, negative when ill-formed, and its length.
UChar32 previous_character(std::string_view text, std::size_t begin, std::size_t end, std::size_t& length) {
  const std::size_t base = end - std::min(kMaxCharacterBytes, end - begin);
  auto offset = static_cast<std::int32_t>(end - base);
  UChar32 c;
  U8_PREV(bytes_of(text) + base, 0, offset, c);
  length = end - base - static_cast<std::size_t>(offset);
  return c;
}

// ASCII's White_Space characters are tab to carriage return and the space; answering them
// here keeps the usual, ASCII-only text away from ICU's property tables, whose pages would
// otherwise be mapped at start-up.
bool is_white_space(UChar32 c) {
  if (c >= 0 && c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const std::uint8_t* bytes = bytes_of(text);
  std::size_t i = 0;
  while (i < text.size()) {
    // Page texts are mostly ASCII: eight bytes at a time while no high bit is set.
    std::uint64_t word;
    while (i + 8 <= text.size() && (std::memcpy(&word, bytes + i, 8), (word & 0x8080808080808080ull) == 0)) i += 8;
    if (i >= text.size()) break;
    std::size_t length = 0;
    if (next_character(text, i, length) < 0) return false;
    i += length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  std::size_t length = 0;
  while (begin < end && is_white_space(next_character(text, begin, length))) begin += length;
  while (end > begin && is_white_space(previous_character(text, begin, end, length))) end -= length;
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace platform::base
