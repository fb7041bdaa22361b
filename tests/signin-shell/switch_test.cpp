// The shared sign-in switch, read from this process's own environment at every call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "src/signin/shared_signin_switch.h"

namespace {

TEST(SharedSigninSwitch, OnlyZeroBetweenBlanksTurnsItOff) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  } cases[] = {
      {std::nullopt, true},
      {"0", false},
      {" 0 ", false},
      {"\t0\n", false},
      {"\u00a00\u3000", false},  // Unicode white space counts too
      {"", true},
      {"00", true},
      {"false", true},
      {"off", true},
      {"1", true},
      {"0 0", true},
      {"\xff"
       "0",
       true},  // not UTF-8: on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "unset");
    if (c.value) ::setenv("KESTA_SHARED_SIGNIN", c.value->c_str(), 1);
    else ::unsetenv("KESTA_SHARED_SIGNIN");
    EXPECT_EQ(kesta::shared_signin_enabled(), c.enabled);
  }
  ::unsetenv("KESTA_SHARED_SIGNIN");
}

}  // namespace
