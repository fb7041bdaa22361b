// Every page call that passed the permission check reaches the program here.
#pragma once

#include "platform/webview/invoke.h"

namespace kesta {

// True when the call was taken; false leaves it to the framework's not-found answer.
bool invoke_handler(platform::webview::Invocation& call);

}  // namespace kesta
