/*
 * Decodes percent escapes and looks for a key among the names of a form-encoded query.
 * query_has_key cuts the query at '&', takes each name up to its first '=' and compares its
 * decoded form with the key, byte for byte.
 */
#include "platform/url/text.h"
#include "platform/url/url.h"

namespace platform::url {

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(input[i + 2]))));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

bool query_has_key(std::string_view query, std::string_view key) {
  std::size_t start = 0;
  // At start == size the piece is empty and skipped; start then passes the size and the loop ends.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view sequence = query.substr(start, end - start);
    if (!sequence.empty()) {
      std::string name(sequence.substr(0, sequence.find('=')));
      for (char& c : name) {
        // Must come before percent-decoding, so that "a%2Bb" keeps a real plus while "a+b" means
        // "a b".
        if (c == '+') c = ' ';
      }
      // Names are compared as text: ill-formed UTF-8 reads as U+FFFD, as the decoder does.
      if (encode_utf8(decode_utf8(percent_decode(name))) == key) return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace platform::url
