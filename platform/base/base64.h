// The standard base64 alphabet as one table: the value of every byte ("A".."Z" 0..25,
// "a".."z" 26..51, "0".."9" 52..61, "+" 62, "/" 63), or kNotBase64. The decoders that
// use it keep rules of their own (padding, blanks, where the text ends).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::base::base64 {

inline constexpr std::uint8_t kNotBase64 = 0xFF;

inline constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotBase64);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}();

// The value of `c`, or kNotBase64.
constexpr std::uint8_t value_of(char c) { return kValues[static_cast<unsigned char>(c)]; }

}  // namespace platform::base::base64
