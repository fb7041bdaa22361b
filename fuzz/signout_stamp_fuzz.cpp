// The sign-out stamp file's text: accepted exactly when, white space at both ends aside, it
// is an optional sign and decimal digits within the signed 64-bit range, and then worth
// that number; the text the shell writes reads back as the number written.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"
#include "signin/src/signout_stamp.h"

namespace {

// The number a text stands for by the rule above, or none; counted in 128 bits.
std::optional<std::int64_t> reference(std::string_view text) {
  text = platform::base::trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > (static_cast<__int128>(1) << 64)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT64_MIN || value > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  fuzz::check(signin::parse_signed_out_at(text) == reference(text), "the stamp is the number the text stands for",
              text);
  if (size >= sizeof(std::int64_t)) {
    std::int64_t stamp;
    std::memcpy(&stamp, data, sizeof stamp);
    fuzz::check(signin::parse_signed_out_at(std::to_string(stamp) + "\n") == stamp, "a written stamp reads back", text);
  }
  return 0;
}
