// Reading one JSON value from a stored record or a reply body.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace signin {

// The one JSON value `text` holds, with only blanks, tabs, line feeds and carriage
// returns around it; none otherwise. `watch` is passed on to the JSON reader.
//
// The reader alone is more lenient than that: it skips a UTF-8 byte-order mark at the
// start and takes a NUL byte for the end of the input, so that "\xEF\xBB\xBF{...}" and
// "{...}\0anything" would read as a value. A NUL can stand nowhere in a JSON text (a
// string holds it only as an escape), so a text with one is refused whole.
std::optional<nlohmann::json> read_json_text(std::string_view text, nlohmann::json::parser_callback_t watch = nullptr);

}  // namespace signin
