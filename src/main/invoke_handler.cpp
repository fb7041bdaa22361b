#include "src/main/invoke_handler.h"

#include "src/main/dispatch.h"

namespace kesta {

bool invoke_handler(platform::webview::Invocation& call) {
  return dispatch_command(call);  // the dispatcher takes every call it knows
}

}  // namespace kesta
