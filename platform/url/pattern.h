// URL Pattern matching for the subset that permission tables use: each component is
// literal text with '*' wildcards (any run, the empty run included), compiled once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"

namespace platform::url {

// The components of a pattern; a component left out matches anything, except the port:
// a pattern without a port matches only URLs on their scheme's default port.
struct PatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
};

class UrlPattern {
 public:
  // None when a component is not a valid pattern (for example a hostname that is no host).
  static std::optional<UrlPattern> compile(const PatternInit& init);

  bool test(const Url& url) const;

  // One compiled component: literal pieces separated by wildcards.
  struct Component {
    std::vector<std::string> pieces;  // pieces.size() - 1 wildcards between them
    bool matches(std::string_view text) const;
  };

 private:
  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace platform::url
