#include "platform/base/os_error.h"

namespace platform::base {

std::string os_error_text(int error_number) {
  // The category's message is the C library's description, read in a thread-safe way.
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

}  // namespace platform::base
