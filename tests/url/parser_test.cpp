// What the conformance data does not cover: the form decoder's key lookup, percent
// decoding, ill-formed UTF-8 input and origins.
#include <gtest/gtest.h>

#include <string>

#include "platform/url/url.h"

namespace {

namespace url = platform::url;

TEST(UrlQuery, HasKey) {
  struct Case {
    const char* query;
    const char* key;
    bool expected;
  } const cases[] = {
      {"a=1&b=2", "b", true},
      {"a=1&b=2", "c", false},
      {"", "", false},         // no pairs at all
      {"&&", "", false},       // empty sequences are skipped
      {"=1", "", true},        // an empty name is still a name
      {"flag", "flag", true},  // a name without '='
      {"flag&x=1", "flag", true},
      {"x=flag", "flag", false},  // values are not names
      {"a+b=1", "a b", true},     // '+' is a space
      {"a%20b=1", "a b", true},
      {"a%2Bb=1", "a+b", true},  // an encoded '+' stays a plus
      {"%66lag=1", "flag", true},
      {"fl%ag=1", "fl%ag", true},       // a stray '%' stays
      {"%FF=1", "\xEF\xBF\xBD", true},  // ill-formed UTF-8 reads as U+FFFD
      {"?flag=1", "flag", false},       // a leading '?' belongs to the name
      {"a=1=2&b", "a", true},
      {"FLAG=1", "flag", false},  // names are case-sensitive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url::query_has_key(c.query, c.key), c.expected) << c.query << " / " << c.key;
  }
}

TEST(UrlQuery, PercentDecode) {
  EXPECT_EQ(url::percent_decode("%41%42c"), "ABc");
  EXPECT_EQ(url::percent_decode("%4"), "%4");
  EXPECT_EQ(url::percent_decode("%zz%"), "%zz%");
  EXPECT_EQ(url::percent_decode("%e2%82%ac"), "\xE2\x82\xAC");
  EXPECT_EQ(url::percent_decode("%00"), std::string(1, '\0'));
}

TEST(UrlParse, Components) {
  struct Case {
    const char* input;
    const char* href;
    const char* origin;
    const char* host;
  } const cases[] = {
      {"HTTPS://App.Example:443/a/../b?q#f", "https://app.example/b?q#f", "https://app.example", "app.example"},
      {"https://app.example:8443", "https://app.example:8443/", "https://app.example:8443", "app.example:8443"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example",
       "xn--bcher-kva.example"},
      {"blob:https://app.example/uuid", "blob:https://app.example/uuid", "https://app.example", ""},
      {"blob:ftp://app.example/uuid", "blob:ftp://app.example/uuid", "null", ""},
      {"file:///tmp/x", "file:///tmp/x", "null", ""},
      {"app://localhost/index.html", "app://localhost/index.html", "null", "localhost"},
      // Ill-formed UTF-8 in the input reads as U+FFFD, which the path then encodes.
      {"https://app.example/\xFF", "https://app.example/%EF%BF%BD", "https://app.example", "app.example"},
  };
  for (const auto& c : cases) {
    const auto parsed = url::parse(c.input);
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(parsed->href(), c.href);
    EXPECT_EQ(parsed->origin(), c.origin) << c.input;
    EXPECT_EQ(parsed->host(), c.host) << c.input;
  }
}

TEST(UrlParse, Failures) {
  for (const char* input :
       {"", "app.example", "//app.example/", "https://", "https://a b/", "https://app.example:65536/", "https://\xFF/",
        "https://[::1/", "https://1.2.3.256/", "https://user@/"}) {
    EXPECT_FALSE(url::parse(input)) << input;
  }
}

}  // namespace
