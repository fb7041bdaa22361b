// URL patterns as the permission tables write them (a scheme and a host), and the rest
// of the subset: ports, user info, paths, queries, fragments and named segments.
#include <gtest/gtest.h>

#include <string>

#include "platform/url/pattern.h"
#include "platform/url/url.h"

namespace {

namespace url = platform::url;

// Sets only scheme and host and leaves every other component unset. The tables below show what
// unset means: user info, path, query and fragment are then free, but a missing port admits only
// the scheme's default one.
url::PatternInit origin(const char* protocol, const char* hostname) {
  url::PatternInit init;
  init.protocol = protocol;
  init.hostname = hostname;
  return init;
}

// Takes the init by value, so the caller's pattern stays as it was and calls can be nested around
// origin().
url::PatternInit with_port(url::PatternInit init, const char* port) {
  init.port = port;
  return init;
}

// One row of a table: the pattern is held by value, and the name is there to identify the row in a
// failure message.
struct Case {
  const char* name;
  url::PatternInit pattern;
  const char* address;
  bool expected;
};

// ASSERT_TRUE returns from this helper only, so a row that fails to compile or parse is reported
// and the caller's loop goes on with the next one.
void check(const Case& c) {
  const auto pattern = url::UrlPattern::compile(c.pattern);
  ASSERT_TRUE(pattern) << c.name;
  const auto address = url::parse(c.address);
  ASSERT_TRUE(address) << c.address;
  // The pattern sees the parsed address, not its text: a host in capitals or a written ":443" on
  // https has already been normalised by url::parse.
  EXPECT_EQ(pattern->test(*address), c.expected) << c.name << ": " << c.address;
}

TEST(UrlPattern, LiteralHost) {
  const auto site = origin("https", "app.kesta.example");
  const Case cases[] = {
      {"bare origin", site, "https://app.kesta.example", true},
      {"any path, query and fragment", site, "https://app.kesta.example/a/b?q=1#f", true},
      {"upper-case host in the address", site, "https://APP.Kesta.EXAMPLE/", true},
      {"default port written out", site, "https://app.kesta.example:443/", true},
      {"another port", site, "https://app.kesta.example:8443/", false},
      {"user info is not constrained", site, "https://u:p@app.kesta.example/", true},
      {"http", site, "http://app.kesta.example/", false},
      {"wss", site, "wss://app.kesta.example/", false},
      {"longer host", site, "https://app.kesta.example.other.example/", false},
      {"prefixed host", site, "https://evilapp.kesta.example/", false},
      {"subdomain", site, "https://a.app.kesta.example/", false},
      {"trailing dot", site, "https://app.kesta.example./", false},
      {"host only in the path", site, "https://other.example/app.kesta.example", false},
      {"host only in the user info", site, "https://app.kesta.example@other.example/", false},
      {"pattern host written in capitals", origin("HTTPS", "App.Kesta.Example"), "https://app.kesta.example/", true},
  };
  for (const auto& c : cases) check(c);
}

// The '*' spans dots, so "a.b.c" fits, but the '.' after it is literal. That is why
// "kesta.example" and "evilkesta.example" fail: neither ends in ".kesta.example".
TEST(UrlPattern, SubdomainWildcard) {
  const auto subdomains = origin("https", "*.kesta.example");
  const Case cases[] = {
      {"one label", subdomains, "https://a.kesta.example/", true},
      {"deep", subdomains, "https://a.b.c.kesta.example/x?y#z", true},
      {"the domain itself", subdomains, "https://kesta.example/", false},
      {"domain as a prefix", subdomains, "https://kesta.example.other/", false},
      {"domain glued to a label", subdomains, "https://evilkesta.example/", false},
      {"international label", subdomains, "https://bücher.kesta.example/", true},
      {"http", subdomains, "http://a.kesta.example/", false},
      {"another port", subdomains, "https://a.kesta.example:8443/", false},
      {"default port written out", subdomains, "https://a.kesta.example:443/", true},
  };
  for (const auto& c : cases) check(c);
}

// A port equal to the scheme's default counts as no port on both sides: pattern "443" on https
// matches an address with or without ":443". For https, 80 is an ordinary port and has to be
// written in the address.
TEST(UrlPattern, Ports) {
  const Case cases[] = {
      {"8443 given", with_port(origin("https", "app.example"), "8443"), "https://app.example:8443/", true},
      {"8443 given, default used", with_port(origin("https", "app.example"), "8443"), "https://app.example/", false},
      {"443 given is the default", with_port(origin("https", "app.example"), "443"), "https://app.example/", true},
      {"443 given, 443 written", with_port(origin("https", "app.example"), "443"), "https://app.example:443/", true},
      {"443 given, 8443 used", with_port(origin("https", "app.example"), "443"), "https://app.example:8443/", false},
      {"any port", with_port(origin("https", "app.example"), "*"), "https://app.example:8443/", true},
      {"80 is no default for https", with_port(origin("https", "app.example"), "80"), "https://app.example:80/", true},
  };
  for (const auto& c : cases) check(c);
}

// Pattern and address both end up in ASCII form, here xn--bcher-kva.example, so either spelling
// matches the other. Accents are not folded: "bucher" is a different name.
TEST(UrlPattern, InternationalHost) {
  const auto pattern = origin("https", "bücher.example");
  const Case cases[] = {
      {"unicode form", pattern, "https://bücher.example/", true},
      {"ascii form", pattern, "https://xn--bcher-kva.example/", true},
      {"capitals", pattern, "https://BÜCHER.example/", true},
      {"other name", pattern, "https://bucher.example/", false},
  };
  for (const auto& c : cases) check(c);
}

TEST(UrlPattern, OtherComponents) {
  // An empty string is not the same as an unset member: it demands that the component be empty,
  // while unset accepts anything.
  url::PatternInit no_user = origin("https", "app.example");
  no_user.username = "";
  no_user.password = "";
  url::PatternInit docs = origin("https", "app.example");
  docs.pathname = "/docs/*";
  // Query and fragment patterns are written without the leading '?' and '#'.
  docs.search = "lang=*";
  docs.hash = "top";
  // No scheme or host is set here, so any of them is accepted and only the path decides. The ":id"
  // segment needs at least one character and ends at '/'.
  url::PatternInit user_page;
  user_page.pathname = "/u/:id";
  // In a hostname a named segment ends at '.', so it covers exactly one label, unlike '*'.
  url::PatternInit one_label = origin("https", ":sub.kesta.example");
  url::PatternInit encoded;
  // The space is percent-encoded when the pattern is compiled, which lets it equal the "%20" that
  // parsing leaves in the address path.
  encoded.pathname = "/a b/*";
  const Case cases[] = {
      {"no user info wanted, none given", no_user, "https://app.example/", true},
      {"no user info wanted, user given", no_user, "https://u@app.example/", false},
      {"no user info wanted, password given", no_user, "https://:p@app.example/", false},
      {"path, query and fragment", docs, "https://app.example/docs/a/b?lang=fa#top", true},
      {"other path", docs, "https://app.example/doc?lang=fa#top", false},
      {"other query", docs, "https://app.example/docs/a?x=1#top", false},
      {"other fragment", docs, "https://app.example/docs/a?lang=fa#end", false},
      {"no fragment", docs, "https://app.example/docs/a?lang=fa", false},
      {"named segment", user_page, "https://any.example/u/42", true},
      {"named segment stops at '/'", user_page, "https://any.example/u/42/x", false},
      {"named segment is never empty", user_page, "https://any.example/u/", false},
      {"scheme left out matches any", user_page, "wss://any.example/u/7", true},
      {"named label", one_label, "https://a.kesta.example/", true},
      {"named label stops at '.'", one_label, "https://a.b.kesta.example/", false},
      {"literal path text is encoded", encoded, "https://any.example/a%20b/c", true},
  };
  for (const auto& c : cases) check(c);
}

// Several wildcards in one component, where a matcher that commits too early or lets
// the ends overlap goes wrong.
TEST(UrlPattern, Wildcards) {
  // "/ab*ba" against "/aba" fails because the prefix "/ab" and the suffix "ba" would have to share
  // the 'b'; the shortest match is "/abba". "/a*b*c" against "/abcbc" needs the last 'c' at the
  // very end, so the second '*' takes "cb" and must not stop at the first 'c'.
  struct PathCase {
    const char* pattern;
    const char* path;
    bool expected;
  } const cases[] = {
      {"/a*b*c", "/aXbYc", true},
      {"/a*b*c", "/abc", true},
      {"/a*b*c", "/acb", false},
      {"/a*b*c", "/abcbc", true},
      {"/ab*ba", "/aba", false},
      {"/ab*ba", "/abba", true},
      {"/*/x/*", "/a/x/b/x/c", true},
      {"/*/x/*", "/a/y/b", false},
      {"/**", "/", true},
      {"/x*", "/x", true},
      {"/x*", "/", false},
      {"/:a/*", "/p/q/r", true},
  };
  for (const auto& c : cases) {
    // Only the path is constrained, so the fixed host in the address has no say in the result.
    url::PatternInit init;
    init.pathname = c.pattern;
    const auto pattern = url::UrlPattern::compile(init);
    ASSERT_TRUE(pattern) << c.pattern;
    const auto address = url::parse(std::string("https://h.example") + c.path);
    ASSERT_TRUE(address);
    EXPECT_EQ(pattern->test(*address), c.expected) << c.pattern << " vs " << c.path;
  }
}

// Each init has to be turned down by compile() itself, before any address is involved. Groups in
// '()' or '{}' are outside the subset, a ':' needs a name after it, and 70000 is above the highest
// port, 65535. A space is refused in a host, though a path accepts and encodes it.
TEST(UrlPattern, RefusedAtCompile) {
  const url::PatternInit refused[] = {
      origin("https", "a b.example"),
      origin("https", "*.ex ample"),
      origin("ht tp", "app.example"),
      origin("https", "(a|b).example"),
      origin("https", "{a}.example"),
      origin("https", "app.example:"),
      with_port(origin("https", "app.example"), "x"),
      with_port(origin("https", "app.example"), "70000"),
  };
  for (const auto& init : refused) {
    EXPECT_FALSE(url::UrlPattern::compile(init))
        << init.protocol.value_or("") << " " << init.hostname.value_or("") << " " << init.port.value_or("");
  }
}

}  // namespace
