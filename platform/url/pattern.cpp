/*
 * Compiles URL patterns into token lists, one per URL component, and tests parsed URLs against
 * them. Each component's text is split into literals, '*' wildcards and ':name' segments, and the
 * literals are put into the form a parsed URL shows, so that matching can compare plain text. The
 * protocol is compiled first because it decides how the hostname, port and search are treated. At
 * match time each component uses the simplest matcher that fits its tokens, and a URL passes when
 * all eight components accept.
 */
#include "platform/url/pattern.h"

#include <functional>

#include "platform/url/host.h"
#include "platform/url/text.h"

namespace platform::url {
namespace {

using Token = UrlPattern::Token;
using Component = UrlPattern::Component;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Splits pattern text into tokens; literal runs come back raw, to be canonicalised.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  // Consecutive plain and escaped characters join one literal, so two literals never stand side by
  // side. is_literal relies on this: fixed text is one token at most.
  auto literal = [&]() -> std::string& {
    if (tokens.empty() || tokens.back().kind != Token::Kind::Literal) tokens.push_back({});
    return tokens.back().text;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 == text.size()) return std::nullopt;
      literal().push_back(text[++i]);
    } else if (c == '*') {
      tokens.push_back({Token::Kind::Any, {}});
    } else if (c == ':') {
      // The name is not kept; it only marks where the token ends. Digits count as name characters,
      // so ':' before a digit starts a segment too. A literal colon, as in an IPv6 hostname, must
      // be escaped with a backslash.
      std::size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      if (end == i + 1) return std::nullopt;  // a name is required after ':'
      tokens.push_back({Token::Kind::Segment, {}});
      i = end - 1;
    } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '?' || c == '+') {
      return std::nullopt;
    } else {
      literal().push_back(c);
    }
  }
  // A modifier right after a wildcard or a name would change its meaning: refused above
  // for '?' and '+'; "**" or ":a*" is read as two wildcards, which match the same.
  return tokens;
}

// Missing text takes the fallback, but text that is present and empty compiles to no tokens and
// matches only an empty component. Literals are canonicalised one by one, so `canonical` may see a
// fragment such as ".example.com".
std::optional<Component> compile_component(
    const std::optional<std::string>& text, std::string_view fallback, char separator,
    const std::function<std::optional<std::string>(std::string_view)>& canonical) {
  auto tokens = tokenize(text ? std::string_view(*text) : fallback);
  if (!tokens) return std::nullopt;
  for (auto& token : *tokens) {
    if (token.kind != Token::Kind::Literal) continue;
    auto canonical_text = canonical(token.text);
    if (!canonical_text) return std::nullopt;
    token.text = std::move(*canonical_text);
  }
  return Component{std::move(*tokens), separator};
}

std::function<std::optional<std::string>(std::string_view)> encode_with(EncodeSet set) {
  return [set](std::string_view text) -> std::optional<std::string> {
    std::string out;
    for (char32_t c : decode_utf8(text)) {
      // An existing escape stays as written, as the URL parser leaves it.
      append_percent_encoded(out, c, c == '%' ? EncodeSet::C0Control : set);
    }
    return out;
  };
}

std::optional<std::string> canonical_protocol(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!is_ascii_alpha(static_cast<unsigned char>(c)) && !is_ascii_digit(static_cast<unsigned char>(c)) && c != '+' &&
        c != '-' && c != '.')
      return std::nullopt;
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return out;
}

std::optional<std::string> canonical_port(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::string(text);
}

bool is_literal(const Component& component) {
  return component.tokens.size() <= 1 && (component.tokens.empty() || component.tokens[0].kind == Token::Kind::Literal);
}

std::string literal_text(const Component& component) {
  return component.tokens.empty() ? std::string() : component.tokens[0].text;
}

// Tells whether the tokens from t on match the text from pos to its end. memo holds -1 for
// unknown, else 0 or 1, per pair of token and position, so each pair is worked out once and many
// wildcards do not cause exponential backtracking. A row has text.size() + 1 entries because pos
// may equal the text's length.
bool match_from(const std::vector<Token>& tokens, std::size_t t, std::string_view text, std::size_t pos, char separator,
                std::vector<signed char>& memo) {
  const std::size_t key = t * (text.size() + 1) + pos;
  if (memo[key] >= 0) return memo[key] != 0;
  bool result = false;
  if (t == tokens.size()) {
    result = pos == text.size();
  } else {
    const Token& token = tokens[t];
    switch (token.kind) {
      case Token::Kind::Literal:
        result = text.substr(pos).starts_with(token.text) &&
                 match_from(tokens, t + 1, text, pos + token.text.size(), separator, memo);
        break;
      case Token::Kind::Any:
        for (std::size_t end = pos; end <= text.size() && !result; ++end)
          result = match_from(tokens, t + 1, text, end, separator, memo);
        break;
      case Token::Kind::Segment:
        // A segment takes at least one character and stops before the separator; '\0' means there
        // is none. With '.', ":a.com" fails on "x.y.com": after "x" the rest is ".y.com", and the
        // next step meets the dot.
        for (std::size_t end = pos + 1; end <= text.size() && !result; ++end) {
          if (separator != '\0' && text[end - 1] == separator) break;
          result = match_from(tokens, t + 1, text, end, separator, memo);
        }
        break;
    }
  }
  memo[key] = result ? 1 : 0;
  return result;
}

// Literals and '*' only: pin the first and last literals to the ends, then find the
// middle ones left to right. Linear in the text, with no allocation.
bool match_glob(const std::vector<Token>& tokens, std::string_view rest) {
  std::size_t first = 0, last = tokens.size();
  if (tokens[first].kind == Token::Kind::Literal) {
    if (!rest.starts_with(tokens[first].text)) return false;
    rest.remove_prefix(tokens[first].text.size());
    ++first;
  }
  // The suffix is tested on what the prefix left, so the two cannot share characters: "ab*ba"
  // against "aba" leaves "a", which fails.
  if (last > first && tokens[last - 1].kind == Token::Kind::Literal) {
    if (!rest.ends_with(tokens[last - 1].text)) return false;
    rest.remove_suffix(tokens[last - 1].text.size());
    --last;
  }
  if (first == last) return rest.empty();
  for (std::size_t t = first; t < last; ++t) {
    if (tokens[t].kind != Token::Kind::Literal) continue;
    // The leftmost hit is enough, since it leaves the longest rest for the later literals.
    const std::size_t at = rest.find(tokens[t].text);
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + tokens[t].text.size());
  }
  return true;
}

}  // namespace

bool UrlPattern::Component::matches(std::string_view text) const {
  if (tokens.size() == 1 && tokens[0].kind == Token::Kind::Any) return true;
  // This must come before match_glob, as it also takes the empty token list, whose first token
  // match_glob would read.
  if (is_literal(*this)) return text == literal_text(*this);
  bool has_segment = false;
  for (const auto& token : tokens) has_segment = has_segment || token.kind == Token::Kind::Segment;
  if (!has_segment) return match_glob(tokens, text);
  std::vector<signed char> memo((tokens.size() + 1) * (text.size() + 1), -1);
  return match_from(tokens, 0, text, 0, separator, memo);
}

std::optional<UrlPattern> UrlPattern::compile(const PatternInit& init) {
  UrlPattern pattern;

  auto protocol = compile_component(init.protocol, "*", '\0', canonical_protocol);
  if (!protocol) return std::nullopt;
  pattern.protocol_ = std::move(*protocol);
  // Only a fixed protocol gives a scheme. With a wildcard in it, special stays false, so hostname
  // and search follow the non-special rules and the port is not compared with a default.
  const std::optional<std::string> scheme =
      is_literal(pattern.protocol_) ? std::optional(literal_text(pattern.protocol_)) : std::nullopt;
  const bool special = scheme && (default_port(*scheme) || *scheme == "file");

  auto username = compile_component(init.username, "*", '\0', encode_with(EncodeSet::Userinfo));
  auto password = compile_component(init.password, "*", '\0', encode_with(EncodeSet::Userinfo));
  if (!username || !password) return std::nullopt;
  pattern.username_ = std::move(*username);
  pattern.password_ = std::move(*password);

  // A wholly literal hostname goes through the host parser (IPv4 and IPv6 forms included);
  // the literal pieces around wildcards are domain text.
  std::optional<Component> hostname;
  if (init.hostname && !init.hostname->empty()) {
    auto tokens = tokenize(*init.hostname);
    if (tokens && tokens->size() == 1 && (*tokens)[0].kind == Token::Kind::Literal) {
      auto host = parse_host(decode_utf8((*tokens)[0].text), !special);
      if (!host) return std::nullopt;
      hostname = Component{{{Token::Kind::Literal, std::move(*host)}}, '.'};
    }
  }
  if (!hostname) {
    hostname = compile_component(init.hostname, "*", '.', [special](std::string_view text) {
      if (!special) return encode_with(EncodeSet::C0Control)(text);
      return domain_to_ascii(text);
    });
  }
  if (!hostname) return std::nullopt;
  pattern.hostname_ = std::move(*hostname);

  // The fallback differs from that of the other components: a missing port matches only URLs that
  // show no port.
  auto port = compile_component(init.port, "", '\0', canonical_port);
  if (!port) return std::nullopt;
  if (scheme && is_literal(*port) && !literal_text(*port).empty()) {
    // "443" for https is the default port, which URLs never show.
    const std::string digits = literal_text(*port);
    // Leading zeros go first: "0443" becomes "443", which for https turns into an empty literal,
    // and "000" becomes "0". The length test comes before stoul so that a long digit string cannot
    // make it throw.
    const std::size_t first = digits.find_first_not_of('0');
    const std::string value = first == std::string::npos ? "0" : digits.substr(first);
    if (value.size() > 5 || std::stoul(value) > 65535) return std::nullopt;
    const auto fallback = default_port(*scheme);
    port->tokens = {{Token::Kind::Literal, fallback && std::to_string(*fallback) == value ? std::string() : value}};
  }
  pattern.port_ = std::move(*port);

  // For pathname, search and hash, blank text means anything, whereas a blank username or hostname
  // matches only an empty one.
  auto wildcard_if_blank = [](const std::optional<std::string>& text, bool slash_too) {
    if (!text || text->empty() || (slash_too && *text == "/")) return std::optional<std::string>("*");
    return text;
  };
  // With '/' as separator, "/users/:id" matches "/users/7" but not "/users/7/edit".
  auto pathname = compile_component(wildcard_if_blank(init.pathname, true), "*", '/', encode_with(EncodeSet::Path));
  auto search = compile_component(wildcard_if_blank(init.search, false), "*", '\0',
                                  encode_with(special ? EncodeSet::SpecialQuery : EncodeSet::Query));
  auto hash = compile_component(wildcard_if_blank(init.hash, false), "*", '\0', encode_with(EncodeSet::Fragment));
  if (!pathname || !search || !hash) return std::nullopt;
  pattern.pathname_ = std::move(*pathname);
  pattern.search_ = std::move(*search);
  pattern.hash_ = std::move(*hash);
  return pattern;
}

bool UrlPattern::test(const Url& url) const {
  // Non-empty search and hash texts lose their first character below, the '?' or '#', so patterns
  // are written without it. These locals keep the text alive for the views taken from it.
  const std::string search = url.search();
  const std::string hash = url.hash();
  return protocol_.matches(url.scheme()) && username_.matches(url.username()) && password_.matches(url.password()) &&
         hostname_.matches(url.hostname()) && port_.matches(url.port()) && pathname_.matches(url.pathname()) &&
         search_.matches(search.empty() ? std::string_view() : std::string_view(search).substr(1)) &&
         hash_.matches(hash.empty() ? std::string_view() : std::string_view(hash).substr(1));
}

}  // namespace platform::url
