// The sign-in page commands: the state question, answered in place, and mint, share,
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

// kesta_signin_state, in place: {"signed_in":true|false}, or "no".
void answer_signin_state(platform::webview::Invocation& call);

// The task bodies of kesta_signin_mint and kesta_signin_share (the argument, then the
// window check, then the job), kesta_signin_forget and kesta_signin_forget_here.
void run_signin_mint(platform::webview::Invocation& call);
void run_signin_share(platform::webview::Invocation& call);
void run_signin_forget(platform::webview::Invocation& call);
void run_signin_forget_here(platform::webview::Invocation& call);

// The forget job of both forget commands: false at once when shared sign-in is off,
// else the removal boolean or a word.
std::expected<bool, std::string> run_forget_job();

}  // namespace kesta
