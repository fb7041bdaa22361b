// A page call's command name from its request path: either refused, or at most the name
// limit, percent-decoded from what follows the leading "/" (a name that is not UTF-8 is
// then refused by the permission check).
#include "fuzz/fuzz_support.h"
#include "platform/url/url.h"
#include "platform/webview/page_calls.h"

namespace wv = platform::webview;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path = fuzz::text_of(data, size);
  const auto name = wv::command_from_path(path);
  if (!name) {
    fuzz::check(name.error().starts_with(wv::kMalformedCallError), "a refused path says the call is malformed", path);
    return 0;
  }
  fuzz::check(path.size() >= 2 && path[0] == '/', "a name comes from a path that begins with '/'", path);
  fuzz::check(*name == platform::url::percent_decode(path.substr(1)), "the name is the decoded path", path);
  fuzz::check(name->size() <= wv::kMaxCommandNameBytes, "the name is within its limit", path);
  return 0;
}
