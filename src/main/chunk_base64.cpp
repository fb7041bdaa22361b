// The installer chunks' base64, kept apart from the download's files and processes so
// that the decoder of page-sent text builds (and is fuzzed) on its own.
#include <cstring>

#include "platform/base/base64.h"
#include "src/main/installer_update.h"

namespace kesta {
namespace {

bool chunk_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The chunk rules (blanks skipped, the first "=" ends the text, anything else outside
// the alphabet fails) straight from the text into `out`, which has decoded_room bytes.
// Runs of eight alphabet characters become six bytes at once; after a blank it goes one
// character at a time until the next whole group. The decoded length, or none.
std::optional<std::size_t> decode_chunk_into(std::string_view text, std::uint8_t* out) {
  namespace b64 = platform::base::base64;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const void* pad = text.empty() ? nullptr : std::memchr(p, '=', text.size());
  const auto* end = pad ? static_cast<const unsigned char*>(pad) : p + text.size();
  std::uint8_t* o = out;
  std::uint32_t bits = 0;
  int waiting = 0;  // bits gathered but not yet written: 0, 2, 4 or 6
  while (p != end) {
    if (waiting == 0) {
      while (end - p >= 8) {
        std::uint64_t word = 0;
        std::uint8_t seen = 0;
        for (int k = 0; k < 8; ++k) {
          const std::uint8_t v = b64::kValues[p[k]];
          seen |= v;
          word = (word << 6) | v;
        }
        if (seen & 0x80) break;  // not all in the alphabet: one at a time
        // 48 bits, highest first: the top six bytes of the word, in memory order.
        word = __builtin_bswap64(word << 16);
        std::memcpy(o, &word, 8);
        o += 6;
        p += 8;
      }
      if (p == end) break;
    }
    const unsigned char c = *p++;
    if (chunk_blank(c)) continue;
    const std::uint8_t v = b64::kValues[c];
    if (v == b64::kNotBase64) return std::nullopt;
    bits = (bits << 6) | v;
    waiting += 6;
    if (waiting >= 8) {
      waiting -= 8;
      *o++ = static_cast<std::uint8_t>(bits >> waiting);
      bits &= (1u << waiting) - 1;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::expected<std::vector<std::uint8_t>, std::string> decode_chunk_base64(std::string_view text) {
  std::vector<std::uint8_t> out(decoded_room(text.size()));
  const auto size = decode_chunk_into(text, out.data());
  if (!size) return std::unexpected(std::string(kBadBase64));
  out.resize(*size);
  return out;
}

}  // namespace kesta
