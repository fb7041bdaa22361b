#include "platform/url/url.h"

namespace platform::url {

std::optional<Url> parse(std::string_view) { return std::nullopt; }

}  // namespace platform::url
