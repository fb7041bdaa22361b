// URL Pattern matching for the subset that permission tables need, compiled once:
// literal text, "*" (any run, the empty run included), ":name" (one or more characters
// up to the component's separator: "." in hostnames, "/" in paths) and "\" escapes.
// Regular-expression groups, "{...}" groups and "?"/"+" modifiers are refused at compile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"

namespace platform::url {

// The components of a pattern, written without their URL punctuation ("https", not
// "https:"; "q=1", not "?q=1").
// - A missing protocol, username, password or hostname matches anything.
// - A missing port matches only URLs on their scheme's default port; a port equal to the
//   protocol's default port is the same as none.
// - A missing, empty or "/" pathname matches any path; a missing or empty search or hash
//   matches any query or fragment.
// Literal text is canonicalised as a URL would be: the protocol and hostname lower-cased,
// an international hostname in its ASCII form, the rest percent-encoded.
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
  // None when a component is not a valid pattern of the subset above.
  static std::optional<UrlPattern> compile(const PatternInit& init);

  bool test(const Url& url) const;

  // One compiled component.
  struct Token {
    enum class Kind { Literal, Any, Segment };
    Kind kind = Kind::Literal;
    std::string text;  // Literal only
  };
  struct Component {
    std::vector<Token> tokens;
    char separator = '\0';  // what a Segment stops at ('\0': nothing)
    bool matches(std::string_view text) const;
  };

 private:
  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace platform::url
