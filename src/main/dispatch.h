// The command dispatcher: every page call that passed the permission check and is not a
// framework command comes here. A table matches the name exactly to the command's
// handler, which reads the command's parameters (framework-supplied ones first, then the
// page's, in the command's order); in-place commands are answered before it returns, task
// commands start on the worker pool.
#pragma once

#include <functional>

#include "platform/webview/invoke.h"

namespace kesta {

// True when the name is a handled command: the call has been answered, or a task that
// will answer it has been started. False leaves the call unanswered for the framework's
// "Command <name> not found".
bool dispatch_command(platform::webview::Invocation& call);

// Starts `work` detached on the process-wide worker pool, created on first use; the task
// owns the call and answers it. A pool that no longer takes tasks answers the call with
// kNoWorkerError.
void start_task(platform::webview::Invocation call, std::function<void(platform::webview::Invocation&)> work);

inline constexpr std::string_view kNoWorkerError = "the worker pool is not running";

}  // namespace kesta
