// A page call's arguments as its headers carry them. The first byte chooses the header:
// even, the percent-encoded JSON header (checked against the general JSON parser on the
// decoded text); odd, the raw header (base64). Every refusal names the call malformed. The
// decoded text is also read as a long body is, in two parts, at several cuts.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "fuzz/json_depth.h"
#include "fuzz/json_numbers.h"
#include "platform/url/text.h"
#include "platform/url/url.h"
#include "platform/webview/page_calls.h"

namespace wv = platform::webview;

namespace {

// The text as a long body is read, in two parts cut at `cut`: whenever the split is taken,
// its outcome is the whole text's, and when it is not, the rest is left as it was.
void body_in_two_parts(const std::string& text, std::size_t cut) {
  if (cut == 0 || cut >= text.size()) return;
  const auto quote = wv::open_string_quote(std::string_view(text).substr(0, cut));
  if (!quote) return;
  std::string rest = text.substr(*quote + 1);
  const std::string before = rest;
  const auto split = wv::decode_split_argument_text(std::string_view(text).substr(0, *quote + 1), rest);
  if (!split) {
    fuzz::check(rest == before, "a split not taken leaves the rest as it was", text);
    return;
  }
  const auto whole = wv::decode_argument_text(text);
  fuzz::check(whole.has_value() && split->has_value(), "a split is taken only for a text read whole", text);
  fuzz::check(std::get<nlohmann::json>(**split).dump() == std::get<nlohmann::json>(*whole).dump(),
              "a split gives the whole text's value", text);
}

void json_header(std::string_view header) {
  const auto decoded = wv::decode_arguments(header, std::nullopt);
  {
    const std::string body = platform::url::percent_decode(header);
    for (std::size_t cut : {std::size_t{1}, body.size() / 3, body.size() / 2, body.size() - 1})
      body_in_two_parts(body, cut);
  }
  if (!decoded) {
    fuzz::check(decoded.error().starts_with(wv::kMalformedCallError), "a refusal says the call is malformed", header);
  }
  const std::string text = platform::url::percent_decode(header);
  if (platform::url::encode_utf8(platform::url::decode_utf8(text)) != text) {
    fuzz::check(!decoded.has_value(), "arguments that are not UTF-8 are refused", header);
    return;
  }
  // The general parser would stop at a NUL byte (see argument_json_fuzz.cpp).
  if (text.find('\0') != std::string::npos) {
    fuzz::check(!decoded.has_value(), "arguments with a NUL byte are refused", header);
    return;
  }
  // A number beyond double precision, which the general parser refuses, is the reader's
  // one chosen difference (read as infinite): no comparison then.
  if (fuzz::beyond_double(text)) return;
  const auto general = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (general.is_discarded() || fuzz::json_depth(text) > wv::kMaxArgumentDepth ||
      !(general.is_null() || general.is_object())) {
    fuzz::check(!decoded.has_value(), "arguments that are not a JSON object within the limit are refused", header);
    return;
  }
  fuzz::check(decoded.has_value(), "a JSON object (or null) within the limit is accepted", header);
  const auto* value = std::get_if<nlohmann::json>(&*decoded);
  fuzz::check(value != nullptr, "JSON arguments stay JSON", header);
  const nlohmann::json expected = general.is_null() ? nlohmann::json::object() : general;
  fuzz::check(value->dump() == expected.dump(), "the arguments are the general parser's value", header);
}

void raw_header(std::string_view header) {
  const auto decoded = wv::decode_arguments(std::nullopt, header);
  if (!decoded) {
    fuzz::check(decoded.error().starts_with(wv::kMalformedCallError), "a refusal says the call is malformed", header);
    return;
  }
  const auto* raw = std::get_if<wv::RawBody>(&*decoded);
  fuzz::check(raw != nullptr, "a raw header gives raw bytes", header);
  fuzz::check(header.size() % 4 == 0 && raw->bytes.size() <= header.size() / 4 * 3,
              "raw bytes come from whole groups of four", header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    // Neither header, and both: always refused.
    fuzz::check(!wv::decode_arguments(std::nullopt, std::nullopt), "a call without arguments header is refused");
    fuzz::check(!wv::decode_arguments("", ""), "a call with both argument headers is refused");
    return 0;
  }
  const std::string_view header = fuzz::text_of(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    json_header(header);
  } else {
    raw_header(header);
  }
  return 0;
}
