// The one-pass argument reader against the general JSON parser: for every valid UTF-8
// text without NUL bytes both accept or both refuse, an accepted text gives the same value with the same
// written kinds of number, and nesting past the limit is refused as too deep. The first
// byte sets the nesting limit, so that the limit itself is reached often.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "fuzz/json_depth.h"
#include "fuzz/json_numbers.h"
#include "platform/url/text.h"
#include "platform/webview/argument_json.h"

namespace wv = platform::webview;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t max_depth = data[0] % 16;
  const std::string_view text = fuzz::text_of(data + 1, size - 1);
  // The reader's callers hand it valid UTF-8 only.
  if (platform::url::encode_utf8(platform::url::decode_utf8(text)) != text) return 0;
  const auto read = wv::read_argument_json(text, max_depth);
  // JSON has no raw NUL byte anywhere, but the general parser takes one outside a string as
  // the end of the text and ignores what follows; the reader refuses such text.
  if (text.find('\0') != std::string_view::npos) {
    fuzz::check(!read.has_value(), "a text with a NUL byte is refused", text);
    return 0;
  }
  // A number beyond double precision, which the general parser refuses, is the reader's
  // one chosen difference (read as infinite): no comparison then.
  if (fuzz::beyond_double(text)) return 0;
  const auto general = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (general.is_discarded()) {
    fuzz::check(!read.has_value(), "a text the general parser refuses is refused", text);
    return 0;
  }
  if (fuzz::json_depth(text) > max_depth) {
    fuzz::check(!read.has_value() && read.error() == wv::JsonFailure::kTooDeep,
                "a text nested past the limit is refused as too deep", text);
    return 0;
  }
  fuzz::check(read.has_value(), "a text the general parser accepts within the limit is accepted", text);
  fuzz::check(*read == general, "the value is the general parser's", text);
  fuzz::check(read->dump() == general.dump(), "numbers keep their written kinds", text);
  return 0;
}
