// The job of the two forget commands: a sign-out in a fresh context, with its outcome
// logged once.
#pragma once

#include <expected>
#include <string>

#include "signin/src/signin_context.h"

namespace signin {

// True when a record was removed, false when there was none, or the failure's word.
std::expected<bool, std::string> forget_blocking(const SigninSettings& settings, const std::string& dir);

}  // namespace signin
