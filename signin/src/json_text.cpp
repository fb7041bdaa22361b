/*
 * Parses a text strictly and reports failure as an empty optional.
 */
#include "signin/src/json_text.h"

namespace signin {

std::optional<nlohmann::json> read_json_text(std::string_view text, nlohmann::json::parser_callback_t watch) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark) || text.find('\0') != std::string_view::npos) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, std::move(watch), /*allow_exceptions=*/false);
  // With exceptions off, a text that is not JSON comes back as a discarded value.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace signin
