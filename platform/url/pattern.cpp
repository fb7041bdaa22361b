#include "platform/url/pattern.h"

namespace platform::url {

std::optional<UrlPattern> UrlPattern::compile(const PatternInit&) { return std::nullopt; }
bool UrlPattern::test(const Url&) const { return false; }

}  // namespace platform::url
