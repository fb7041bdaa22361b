#include "src/main/invoke_handler.h"

namespace kesta {

bool invoke_handler(platform::webview::Invocation&) {
  // The command dispatcher takes the call here once it exists; until then no command is
  // known and every call gets the framework's not-found answer.
  return false;
}

}  // namespace kesta
