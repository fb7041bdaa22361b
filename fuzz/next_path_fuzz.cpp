// The path the session address goes on to, from any text: it begins with one "/" and can
// never be read as a network-path reference, also not by a URL parser that drops tabs and
// line breaks and reads "\" as "/" (as browsers do for web addresses).
#include "fuzz/fuzz_support.h"
#include "signin/src/url/next_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const std::string path = signin::normalize_next_path(text);
  fuzz::check(path.starts_with('/'), "the next path begins with \"/\"", text);
  fuzz::check(!path.starts_with("//"), "the next path does not begin with \"//\"", text);
  std::string as_read;
  for (char c : path) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    as_read += c == '\\' ? '/' : c;
  }
  fuzz::check(!as_read.starts_with("//"), "the next path is never read as another host", text);
  return 0;
}
