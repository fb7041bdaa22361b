// The shared sign-in switch: KESTA_SHARED_SIGNIN "0" (blanks around it allowed) turns
// shared sign-in off. Read afresh at every call, so a change to the environment counts
// from the next call on.
#pragma once

#include <string_view>

namespace kesta {

inline constexpr std::string_view kSharedSigninVariable = "KESTA_SHARED_SIGNIN";

// False only when the variable holds "0" once Unicode white space is trimmed from its
// ends; true when it is unset, not UTF-8, empty or anything else.
bool shared_signin_enabled();

}  // namespace kesta
