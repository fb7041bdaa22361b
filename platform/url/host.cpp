/*
 * Turns the host part of a URL into its serialised form, or gives nothing when the host is not
 * valid. A leading '[' leads to the IPv6 parser and its serialiser, a non-special scheme gets
 * character checks and percent-encoding, and the rest is percent-decoded and sent through
 * domain_to_ascii. The resulting ASCII domain is then tested for a numeric last label, which hands
 * it to the IPv4 parser; numbers are thus recognised only after decoding and mapping. The only
 * state kept between calls is the ICU handle, opened on first use.
 */
#include "platform/url/host.h"

#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/url/text.h"
#include "platform/url/url.h"

namespace platform::url {
namespace {

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Applied to finished domain text. A '%' at that point is one that survived percent-decoding, so
// it fails the domain, while opaque hosts use the narrower check above and may keep their '%'.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6 ----

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  // Reads past the end give a value above any Unicode code point, so the lookaheads below need no
  // bounds checks of their own.
  auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : 0xFFFFFFFF; };
  constexpr char32_t kEof = 0xFFFFFFFF;

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != kEof) {
    if (piece_index == 8) return std::nullopt;
    // The ':' that ends a piece is consumed further down, so one met here is the second half of
    // "::" or a third colon after a leading "::". Only one gap may appear, as two would leave
    // their lengths ambiguous.
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    // A dot shows that the digits just read as hex began an embedded IPv4 address, so the pointer
    // goes back over them. That address fills two pieces, hence the index may be 6 at most.
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          std::uint32_t number = at(pointer) - '0';
          // A number that is 0 so far may not gain another digit: "0" passes and "01" fails.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == kEof) return std::nullopt;
    } else if (at(pointer) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after the gap to the end, last one first, and the zeros there into the
  // gap. For "1::2:3" the pieces sit at 0, 2 and 3, with compress 2 and piece_index 4, so two
  // swaps put 3 at index 7 and 2 at index 6. Without a gap, exactly eight pieces are required.
  if (compress) {
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before the gap has already written one ':', so only a gap at the start needs
      // both. The pieces 1,0,0,0,0,0,0,2 give "1:", then ":", then "2".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    std::uint16_t v = address[i];
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 ----

// A part's value, saturated above 2^32 (such values only ever fail the range checks).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = hex_value(static_cast<unsigned char>(c));
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // Clamping at each step keeps a long digit string from wrapping round to a small value that
    // would pass the range checks; 2^33 * 16 + 15 still fits in 64 bits.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// Gives at least one part, even for empty input, so callers may use back() at once. The parts are
// views into the input and must not outlive it.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain must be read as IPv4, by its last label once a single trailing dot is
// dropped. An all-digit label counts even when it is no valid number: "09" is bad octal, yet the
// answer is true, so parse_host rejects the host instead of keeping it as a domain.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

// The last number fills all the bytes that the earlier ones leave. For "127.1" it must be below
// 2^24, and 1 + (127 << 24) is written as 127.0.0.1. With four parts the limit is 256, with one
// part 2^32.
std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---- domains ----

const UIDNA* uts46() {
  // Opened once and kept for the life of the process. A failed open is kept too, as null, so later
  // calls do not try again and non-ASCII domains are refused.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
        &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Debian 12's ICU carries the host mapping data of Unicode 15.0. Later revisions of the
// mapping changed a few code points that browsers now treat differently; they are applied
// here, before ICU maps the rest (only the code points whose new mapping the conformance
// suite pins down):
// - capital sharp s maps to small sharp s (which non-transitional processing keeps);
// - U+04C0, U+2183 and U+2F868, once held back for compatibility with the 2003 rules, map
//   by their ordinary case fold and compatibility decomposition;
// - the Mongolian vowel separator and the deprecated format control U+206B are ignored.
void apply_later_mapping_revisions(std::u32string& text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c == 0x1E9E) {
      out.push_back(0x00DF);
    } else if (c == 0x180E || c == 0x206B) {
      // ignored
    } else if (c == 0x04C0 || c == 0x2183 || c == 0x2F868) {
      UErrorCode status = U_ZERO_ERROR;
      const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
      // U+2F868 takes two UTF-16 units, the other two code points one. If the fold fails or needs
      // more than eight units, the code point passes through unchanged.
      UChar source[2], target[8];
      std::int32_t source_length = 0;
      U16_APPEND_UNSAFE(source, source_length, c);
      std::int32_t n = U_SUCCESS(status) ? unorm2_normalize(fold, source, source_length, target, 8, &status) : 0;
      if (U_FAILURE(status)) {
        out.push_back(c);
        continue;
      }
      for (std::int32_t i = 0; i < n;) {
        UChar32 m;
        U16_NEXT(target, i, n, m);
        out.push_back(static_cast<char32_t>(m));
      }
    } else {
      out.push_back(c);
    }
  }
  text = std::move(out);
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view input) {
  // An ASCII domain is only lower-cased: labels that merely look like Punycode are
  // left as they are rather than decoded and checked.
  if (is_ascii(input)) {
    std::string out(input);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  std::u32string text = decode_utf8(input);
  apply_later_mapping_revisions(text);
  const std::string domain = encode_utf8(text);
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                               out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
  // ICU reports the length it needs, and the second call gets exactly that much; the missing
  // terminator is then only a warning, which U_FAILURE does not count. The status must be reset
  // first, because ICU functions do nothing when handed a failed one.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    out.assign(static_cast<std::size_t>(length), '\0');
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(), length,
                                    &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  // Hyphen positions and DNS lengths are not checked for URLs.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                     UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  // ICU reports bad labels in info.errors while status stays successful, so both have to be looked
  // at.
  if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  if (out.empty()) return std::nullopt;
  // The check has to follow the mapping, which can produce ASCII delimiters: U+FF0F becomes '/'.
  for (unsigned char c : out) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  return out;
}

std::optional<std::string> parse_host(std::u32string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialise_ipv6(*address);
  }
  // An opaque host is not percent-decoded or read as IPv4, and an empty one is accepted, unlike an
  // empty domain.
  if (opaque) {
    std::string out;
    for (char32_t c : input) {
      if (is_forbidden_host_code_point(c)) return std::nullopt;
      append_percent_encoded(out, c, EncodeSet::C0Control);
    }
    return out;
  }
  // Percent-decode the UTF-8 bytes, then read them back as UTF-8.
  std::string decoded = percent_decode(encode_utf8(input));
  std::string domain = encode_utf8(decode_utf8(decoded));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace platform::url
