/*
 * Joins origin, ticket and path into the session address, encoding the last two so that neither
 * can end its query parameter or add another.
 */
#include "signin/src/url/session_url.h"

namespace signin {

std::string percent_encode_unreserved(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // With a signed char, bytes from 0x80 up would give a negative index into kHex.
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      // High half first: '/' is 0x2f and becomes "%2F".
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

std::string session_url(std::string_view web_origin, std::string_view ticket, std::string_view next_path) {
  // web_origin goes in as it is; a trailing slash there would double the one that begins
  // kSessionPath.
  return std::string(web_origin) + std::string(kSessionPath) + "?ticket=" + percent_encode_unreserved(ticket) +
         "&next=" + percent_encode_unreserved(next_path);
}

}  // namespace signin
