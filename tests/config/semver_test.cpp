/*
 * Runs parse_semver over a table of texts it must accept, comparing every part of the result, and
 * a table it must refuse with an empty result.
 */
#include "config/semver.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

struct Good {
  const char* text;
  std::uint64_t major, minor, patch;
  // Both parts are expected without their leading '-' or '+', and empty when absent.
  const char* pre;
  const char* build;
};

TEST(Semver, ReadsValidVersions) {
  // Only the first hyphen starts the pre-release part: "alpha-2.0" keeps its own. The last case is
  // the largest 64-bit number.
  const Good cases[] = {
      {"1.0.0", 1, 0, 0, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.2.3-rc.1", 1, 2, 3, "rc.1", ""},
      {"1.2.3+build.5", 1, 2, 3, "", "build.5"},
      {"1.2.3-alpha-2.0+exp.sha-5114f85", 1, 2, 3, "alpha-2.0", "exp.sha-5114f85"},
      {"1.0.0+001", 1, 0, 0, "", "001"},  // build identifiers may have leading zeros
      {"1.0.0-0a", 1, 0, 0, "0a", ""},    // not numeric, so a leading zero is fine
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_semver(c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
  }
}

TEST(Semver, RefusesInvalidVersions) {
  // The 20-digit number is one more than 64 bits hold. "1.0.0-01" fails because 01 is a numeric
  // pre-release identifier, unlike the accepted "0a".
  const char* cases[] = {
      "",         "1",           "1.0",      "1.0.0.0",    "01.0.0",
      "1.00.0",   "1.0.00",      "-1.0.0",   "+1.0.0",     "1.0.0-",
      "1.0.0+",   "1.0.0-rc..1", "1.0.0-01", "1.0.0-rc_1", "1.0.0+b@d",
      "1..0",     "1.0.x",       " 1.0.0",   "1.0.0 ",     "18446744073709551616.0.0",
      "1.0.0-+b",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace kesta
