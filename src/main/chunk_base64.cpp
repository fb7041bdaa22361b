// The installer chunks' base64, kept apart from the download's files and processes so
// that the decoder of page-sent text builds (and is fuzzed) on its own.
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/base/base64.h"
#include "platform/base/wide.h"
#include "src/main/installer_update.h"

namespace kesta {
namespace {

bool chunk_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

#if defined(__x86_64__)
// Runs of 32 alphabet characters from `p` (while at least 32 are left before `end`) into
// 24 bytes each at `o`; each store writes 32 bytes, the last 8 of them spare. Stops at the
// first run that holds anything else. Classifies by the high and low half of each byte,
// as the scalar table would (the tests hold every byte value against it).
__attribute__((target("avx2"))) void decode_wide(const unsigned char*& p, const unsigned char* end, std::uint8_t*& o) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2f);
  const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                         9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  while (end - p >= 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask_2f);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, _mm256_and_si256(text, mask_2f));
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    if (!_mm256_testz_si256(lo, hi)) return;  // something outside the alphabet
    const __m256i is_slash = _mm256_cmpeq_epi8(text, mask_2f);
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
    const __m256i values = _mm256_add_epi8(text, roll);
    const __m256i pairs = _mm256_maddubs_epi16(values, pack_pairs);
    const __m256i quads = _mm256_madd_epi16(pairs, pack_quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, order), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
    o += 24;
    p += 32;
  }
}
#endif

std::optional<std::size_t> decode_chunk(std::string_view text, std::uint8_t* out, bool wide) {
  namespace b64 = platform::base::base64;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const void* pad = text.empty() ? nullptr : std::memchr(p, '=', text.size());
  const auto* end = pad ? static_cast<const unsigned char*>(pad) : p + text.size();
  std::uint8_t* o = out;
  std::uint32_t bits = 0;
  int waiting = 0;  // bits gathered but not yet written: 0, 2, 4 or 6
#if !defined(__x86_64__)
  (void)wide;
#endif
  while (p != end) {
    if (waiting == 0) {
#if defined(__x86_64__)
      if (wide) decode_wide(p, end, o);
#endif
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

}  // namespace

// The chunk rules (blanks skipped, the first "=" ends the text, anything else outside
// the alphabet fails) straight from the text into `out`, which has decoded_room bytes.
// Runs of 32 alphabet characters become 24 bytes at once where the processor has the wide
// vectors, runs of eight six bytes; after a blank it goes one character at a time until
// the next whole group. The decoded length, or none.
std::optional<std::size_t> decode_chunk_into(std::string_view text, std::uint8_t* out) {
  return decode_chunk(text, out, platform::base::has_wide_vectors());
}

namespace detail {
std::optional<std::size_t> decode_chunk_into_narrow(std::string_view text, std::uint8_t* out) {
  return decode_chunk(text, out, false);
}
}  // namespace detail

std::expected<std::vector<std::uint8_t>, std::string> decode_chunk_base64(std::string_view text) {
  std::vector<std::uint8_t> out(decoded_room(text.size()));
  const auto size = decode_chunk_into(text, out.data());
  if (!size) return std::unexpected(std::string(kBadBase64));
  out.resize(*size);
  return out;
}

}  // namespace kesta
