// The sign-in page commands: kesta_signin_state, answered in place, and mint, share,
// forget and forget-here, which run as tasks and await their job on the blocking pool.
// Failures answer one word: the job's, "no" (not the own page) or "worker" (the job
// was lost).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/webview/invoke.h"

namespace kesta {

inline constexpr std::string_view kNotOwnPageWord = "no";
inline constexpr std::string_view kWorkerWord = "worker";

// {"signed_in":true|false} on the own page, or "no".
platform::webview::Answer kesta_signin_state(platform::webview::Invocation& call);

// Argument `access` (mint) or `ticket` (share) first, so that an argument error comes
// from any window; then the window check, the switch, and the job: true once the record
// is stored.
platform::webview::Answer kesta_signin_mint(platform::webview::Invocation& call);
platform::webview::Answer kesta_signin_share(platform::webview::Invocation& call);

// The removal boolean; forget-here also wants the own page, and then clears the
// window's cookies and goes back to the panel page.
platform::webview::Answer kesta_signin_forget(platform::webview::Invocation& call);
platform::webview::Answer kesta_signin_forget_here(platform::webview::Invocation& call);

// The forget job of both forget commands: false at once when shared sign-in is off,
// else the removal boolean or a word.
std::expected<bool, std::string> run_forget_job();

}  // namespace kesta
