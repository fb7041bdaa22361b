// The URL Pattern matcher. Input lines: the address, then the pattern's protocol, username,
// password, hostname, port, pathname, search and hash (a missing or empty line leaves that
// component out). Compiling and testing never fail badly, and a pattern of "*" in every
// component matches every URL.
#include <optional>

#include "fuzz/fuzz_support.h"
#include "platform/url/pattern.h"

namespace url = platform::url;

namespace {

std::optional<std::string> component(const std::vector<std::string_view>& lines, std::size_t at) {
  if (at >= lines.size() || lines[at].empty()) return std::nullopt;
  return std::string(lines[at]);
}

const url::UrlPattern& match_all() {
  static const url::UrlPattern pattern = [] {
    url::PatternInit all{"*", "*", "*", "*", "*", "*", "*", "*"};
    auto compiled = url::UrlPattern::compile(all);
    if (!compiled) fuzz::broken("the pattern of \"*\" everywhere compiles");
    return *compiled;
  }();
  return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = fuzz::lines_of(fuzz::text_of(data, size));
  url::PatternInit init;
  init.protocol = component(lines, 1);
  init.username = component(lines, 2);
  init.password = component(lines, 3);
  init.hostname = component(lines, 4);
  init.port = component(lines, 5);
  init.pathname = component(lines, 6);
  init.search = component(lines, 7);
  init.hash = component(lines, 8);
  const auto pattern = url::UrlPattern::compile(init);
  const auto address = url::parse(lines[0]);
  if (!address) return 0;
  fuzz::check(match_all().test(*address), "\"*\" everywhere matches every URL", lines[0]);
  if (pattern) (void)pattern->test(*address);
  return 0;
}
