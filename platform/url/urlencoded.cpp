#include "platform/url/url.h"

namespace platform::url {

std::string percent_decode(std::string_view input) { return std::string(input); }
bool query_has_key(std::string_view, std::string_view) { return false; }

}  // namespace platform::url
