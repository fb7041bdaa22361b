// The JSON reader for page-call arguments. One pass over the text with bounded nesting,
// giving the very values the general JSON library gives for the same text (numbers are
// handed to it token by token, so 10, -1 and 10.0 keep their written kinds), with one
// difference: a number beyond the double-precision range, which the general parser
// refuses, is read as an infinite double with its sign (1e400, -1e400, 1 and 400 zeros),
// so that a call carrying one is answered by the argument kinds' own rules. It exists
// because arguments can be megabytes of string, which the general parser reads one
// character at a time at several times the cost of the transport itself.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::webview {

enum class JsonFailure { kSyntax, kTooDeep };

// `text` must already be valid UTF-8. Arrays and objects may nest `max_depth` deep; one
// more is kTooDeep. A leading byte-order mark is skipped, as the general parser does.
std::expected<nlohmann::json, JsonFailure> read_argument_json(std::string_view text, std::size_t max_depth);

}  // namespace platform::webview
