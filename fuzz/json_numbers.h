// Whether the general JSON parser refuses a text for a number beyond double precision (the
// one difference the argument reader keeps on purpose).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace fuzz {

inline bool beyond_double(std::string_view text) {
  try {
    (void)nlohmann::json::parse(text);
  } catch (const nlohmann::json::out_of_range&) {
    return true;
  } catch (const nlohmann::json::exception&) {
  }
  return false;
}

}  // namespace fuzz
