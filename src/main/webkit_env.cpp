#include "src/main/webkit_env.h"

#include <cstdlib>
#include <string>

namespace kesta {

void apply_webkit_env_defaults() {
  for (std::string_view name : kWebKitDefaults) {
    // overwrite = 0: a variable that is present keeps its value.
    ::setenv(std::string(name).c_str(), "1", 0);
  }
}

}  // namespace kesta
