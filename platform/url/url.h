// WHATWG URL parsing and serialisation for absolute addresses (no base address).
//
// parse() follows the URL Standard's basic URL parser with no base and no state
// override; every accessor returns the component in its serialised form, exactly
// as the standard's URL API getters do (protocol() with its ':', search() with '?',
// hash() with '#', an empty string for an absent or empty component).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url {

class Url {
 public:
  std::string href() const;
  std::string origin() const;    // "null" for an opaque origin
  std::string protocol() const;  // scheme followed by ':'
  std::string username() const;
  std::string password() const;
  std::string host() const;  // hostname, then ':' and the port when there is one
  std::string hostname() const;
  std::string port() const;  // "" when absent or the scheme's default
  std::string pathname() const;
  std::string search() const;  // "" or '?' followed by the query
  std::string hash() const;    // "" or '#' followed by the fragment

  std::string scheme() const { return scheme_; }  // without ':'
  bool has_host() const { return host_.has_value(); }
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }

 private:
  friend std::optional<Url> parse(std::string_view input);

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The URL, or none when the input is not a valid absolute URL.
std::optional<Url> parse(std::string_view input);

// The default port of a special scheme ("http" -> 80), or none.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Percent-decodes bytes; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);

// Whether an application/x-www-form-urlencoded query holds a pair whose decoded name is
// `key`. `query` is the text after '?' (a leading '?' is taken as part of the first name,
// as the form decoder does: pass Url::search() without its first character).
bool query_has_key(std::string_view query, std::string_view key);

}  // namespace platform::url
