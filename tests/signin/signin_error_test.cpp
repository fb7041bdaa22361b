// The words of the sign-in operations' failures, and the sign-out stamp's successor.
#include <gtest/gtest.h>

#include <limits>

#include "signin/src/sign_out.h"
#include "signin/src/signin_error.h"

namespace {

using signin::SigninError;
using signin::SigninFailure;

// Four of the failures share Kind::Message, so only the word tells them apart; both are therefore
// checked for each.
TEST(SigninError, Words) {
  struct Case {
    SigninError error;
    SigninError::Kind kind;
    const char* word;
  };
  const Case cases[] = {
      {SigninError::busy(), SigninError::Kind::Busy, "busy"},
      {SigninError::refused(), SigninError::Kind::Refused, "refused"},
      {SigninError::no_vault(), SigninError::Kind::NoVault, "no-vault"},
      {SigninError::unavailable(), SigninError::Kind::Message, "unavailable"},
      {SigninError::bad_reply(), SigninError::Kind::Message, "bad-reply"},
      {SigninError::bad_token(), SigninError::Kind::Message, "bad-token"},
      {SigninError::bad_ticket(), SigninError::Kind::Message, "bad-ticket"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.word;
    EXPECT_EQ(c.error.word(), c.word);
  }
}

// Each kind of request failure has one counterpart, and Unreachable is the one whose word differs:
// "unavailable".
TEST(SigninError, FromRequestFailures) {
  EXPECT_EQ(signin::signin_error_from(SigninFailure::Refused), SigninError::refused());
  EXPECT_EQ(signin::signin_error_from(SigninFailure::Unreachable), SigninError::unavailable());
  EXPECT_EQ(signin::signin_error_from(SigninFailure::BadReply), SigninError::bad_reply());
}

// The next stamp is `now` if that is greater than the previous stamp, and otherwise the previous
// stamp plus one, so stamps keep rising even when the clock stands still or goes back. The one
// exception is the largest value, which stays. Compared as unsigned numbers, -5 would pass for a
// huge stamp and give -4 instead of 0.
TEST(SignOutStamp, NextStamp) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t previous, now, expected;
  };
  const Case cases[] = {
      {0, 1'700'000'000'000, 1'700'000'000'000},                  // no stamp before
      {1'700'000'000'000, 1'700'000'000'000, 1'700'000'000'001},  // the same millisecond
      {1'800'000'000'000, 1'700'000'000'000, 1'800'000'000'001},  // a stamp in the future
      {-5, 0, 0},                                                 // compared as signed numbers
      {kMin, 10, 10},
      {kMax - 1, 10, kMax},
      {kMax, 10, kMax},  // nothing lies above it, and adding one would overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(signin::next_signed_out_stamp(c.previous, c.now), c.expected) << c.previous << " " << c.now;
}

}  // namespace
