#include "signin/src/url/next_path.h"

#include "signin/src/text.h"

namespace signin {

std::string normalize_next_path(std::string_view text) {
  text = trim_white_space(text);
  if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos)
    text.remove_prefix(scheme_end + 3);
  auto cut = text.find_first_of("/?#");
  if (cut == std::string_view::npos) return "/";
  std::string kept = text[cut] == '/' ? std::string(text.substr(cut))
                                      : "/" + std::string(text.substr(cut));
  // Never "//": a page would read that as another host.
  size_t extra = 0;
  while (kept.size() - extra > 1 && kept.compare(extra, 2, "//") == 0) ++extra;
  return kept.substr(extra);
}

}  // namespace signin
