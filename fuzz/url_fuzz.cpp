// The URL parser: any input either fails or gives a URL whose serialisation parses back to
// the very same URL, component by component.
#include "fuzz/fuzz_support.h"
#include "platform/url/url.h"

namespace url = platform::url;

namespace {

std::string components(const url::Url& u) {
  std::string all;
  for (const auto& part : {u.href(), u.origin(), u.protocol(), u.username(), u.password(), u.host(), u.hostname(),
                           u.port(), u.pathname(), u.search(), u.hash()}) {
    all += part;
    all += '\n';
  }
  all += u.has_opaque_path() ? "opaque" : "hierarchical";
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);
  const auto parsed = url::parse(input);
  if (!parsed) return 0;
  const std::string href = parsed->href();
  const auto again = url::parse(href);
  fuzz::check(again.has_value(), "the serialisation of a URL parses", input);
  fuzz::check(again->href() == href, "parsing the serialisation gives the same href", input);
  fuzz::check(components(*again) == components(*parsed), "parsing the serialisation gives the same components", input);
  // The form decoder reads whatever query a URL has.
  const std::string search = parsed->search();
  if (!search.empty()) (void)url::query_has_key(std::string_view(search).substr(1), "a");
  return 0;
}
