#include <gtest/gtest.h>

#include "platform/acl/acl.h"

namespace platform::acl {
namespace {

struct Case {
  const char* pattern;
  const char* label;
  bool matches;
};

TEST(LabelGlob, MatchesWholeLabelsCaseSensitively) {
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "main ", false},
      {"main", "", false},
      {"private-*", "private-", true},
      {"private-*", "private-abc", true},
      {"private-*", "private", false},
      {"private-*", "Private-x", false},
      {"private-*", "xprivate-", false},
      {"kesta-battle-*", "kesta-battle-", true},
      {"kesta-battle-*", "kesta-battle-7-x", true},
      {"kesta-battle-*", "kesta-game", false},
      {"*", "", true},
      {"*", "anything", true},
      {"*-end", "-end", true},
      {"*-end", "a-end-end", true},
      {"*-end", "a-end-", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcb", false},
      {"a*b*c", "acb", false},
      {"a*bc*bc", "abcbc", true},
      {"a*bc*bc", "abc", false},  // pieces may not overlap
      {"**", "", true},
      {"?", "x", false},  // '?' is itself, not a wildcard
      {"?", "?", true},
      {"[ab]", "a", false},
      {"[ab]", "[ab]", true},
  };
  for (const auto& c : cases) {
    const auto glob = LabelGlob::compile(c.pattern);
    ASSERT_TRUE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << '"' << c.pattern << "\" against \"" << c.label << '"';
    EXPECT_EQ(glob->text(), c.pattern);
  }
}

TEST(LabelGlob, RefusesAnEmptyPattern) { EXPECT_FALSE(LabelGlob::compile("").has_value()); }

TEST(RefusalText, NamesTheCommand) {
  EXPECT_EQ(refusal_text("kesta_open_window"), "Command kesta_open_window not allowed by ACL");
  EXPECT_EQ(refusal_text(""), "Command  not allowed by ACL");
}

}  // namespace
}  // namespace platform::acl
