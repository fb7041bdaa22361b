/*
 * Reads one environment variable, where an unreadable value leaves sharing on.
 */
#include "src/signin/shared_signin_switch.h"

#include <cstdlib>
#include <string>

#include "platform/base/text.h"

namespace kesta {

bool shared_signin_enabled() {
  const char* value = std::getenv(std::string(kSharedSigninVariable).c_str());
  if (!value) return true;
  const std::string_view text(value);
  if (!platform::base::is_valid_utf8(text)) return true;
  // " 0 " turns it off; "00" and "false" do not.
  return platform::base::trim_white_space(text) != "0";
}

}  // namespace kesta
