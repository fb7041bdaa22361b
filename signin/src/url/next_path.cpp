#include "signin/src/url/next_path.h"

#include <algorithm>
#include <iterator>

#include "platform/base/text.h"

namespace signin {
namespace {

// A URL parser reads a backslash in the path of an https address as a slash, so
// "/\host" and "//host" are one and the same network-path reference to it.
void backslashes_as_slashes(std::string& text) {
  auto path_end = std::find_if(text.begin(), text.end(), [](char c) { return c == '?' || c == '#'; });
  std::replace(text.begin(), path_end, '\\', '/');
}

}  // namespace

std::string normalize_next_path(std::string_view input) {
  std::string_view trimmed = platform::base::trim_white_space(input);
  // URL parsers drop every tab, line feed and carriage return wherever it stands, so
  // "/\t/host" reads as "//host": they go first, before anything is looked for.
  std::string text;
  text.reserve(trimmed.size());
  std::copy_if(trimmed.begin(), trimmed.end(), std::back_inserter(text),
               [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
  backslashes_as_slashes(text);

  std::string_view rest = text;
  if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) rest.remove_prefix(scheme_end + 3);
  auto cut = rest.find_first_of("/?#");
  if (cut == std::string_view::npos) return "/";
  std::string kept = rest[cut] == '/' ? std::string(rest.substr(cut)) : "/" + std::string(rest.substr(cut));
  // What was a query before the cut (an inner address) is a path now.
  backslashes_as_slashes(kept);
  // Never "//": a page would read that as another host.
  size_t extra = 0;
  while (kept.size() - extra > 1 && kept.compare(extra, 2, "//") == 0) ++extra;
  return kept.substr(extra);
}

}  // namespace signin
