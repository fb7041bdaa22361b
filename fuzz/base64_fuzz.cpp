// Both base64 decoders: the page call's raw header (strict: whole groups of four, '=' only
// as the last one or two characters) and the installer chunks' (blanks, TABs and line
// breaks skipped, the first '=' ends the text). The input is used twice: as bytes, whose
// padded encoding both decoders must give back exactly, and as text, which the strict
// decoder accepts only in its form and the lenient one then reads to the same bytes.
#include <algorithm>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/webview/page_calls.h"
#include "src/main/installer_update.h"

namespace wv = platform::webview;

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The strict decoder's form: groups of four alphabet characters, the last group may end
// in "=" or "==".
bool strict_form(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  for (std::size_t i = 0; i + pad < text.size(); ++i) {
    if (kAlphabet.find(text[i]) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::string> strict_decode(std::string_view text) {
  const auto decoded = wv::decode_arguments(std::nullopt, text);
  if (!decoded) return std::nullopt;
  const auto& bytes = std::get<wv::RawBody>(*decoded).bytes;
  return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> lenient_decode(std::string_view text) {
  const auto decoded = kesta::decode_chunk_base64(text);
  if (!decoded) return std::nullopt;
  return std::string(decoded->begin(), decoded->end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);

  const std::string encoded = encode(input);
  fuzz::check(strict_decode(encoded) == std::string(input), "the strict decoder reads an encoding back", input);
  fuzz::check(lenient_decode(encoded) == std::string(input), "the lenient decoder reads an encoding back", input);

  const auto strict = strict_decode(input);
  fuzz::check(strict.has_value() == strict_form(input), "the strict decoder accepts exactly its form", input);
  const auto lenient = lenient_decode(input);
  if (strict) {
    fuzz::check(lenient == strict, "both decoders read a strict text to the same bytes", input);
  }
  // The wide way (32 characters at a time, where the processor has it) and the narrow way
  // read every text alike.
  std::vector<std::uint8_t> wide(kesta::decoded_room(input.size())), narrow(kesta::decoded_room(input.size()));
  const auto wide_size = kesta::decode_chunk_into(input, wide.data());
  const auto narrow_size = kesta::detail::decode_chunk_into_narrow(input, narrow.data());
  fuzz::check(wide_size == narrow_size, "the wide and the narrow decoder accept alike", input);
  if (wide_size && narrow_size) {
    fuzz::check(std::equal(wide.begin(), wide.begin() + *wide_size, narrow.begin()),
                "the wide and the narrow decoder give the same bytes", input);
  }
  if (lenient) {
    std::size_t digits = 0;
    for (char c : input.substr(0, input.find('='))) digits += kAlphabet.find(c) != std::string_view::npos;
    fuzz::check(lenient->size() == digits * 6 / 8, "every four characters give three bytes", input);
  }
  return 0;
}
