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
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::webview {

enum class JsonFailure { kSyntax, kTooDeep, kNotUtf8 };

// Strings are checked to be well-formed UTF-8 as they are read (kNotUtf8); everything else
// of a document is ASCII or a syntax error. Arrays and objects may nest `max_depth` deep;
// one more is kTooDeep. A leading byte-order mark is skipped, as the general parser does.
// A string of kLargeArgumentText bytes or more that has no escape may take over `spare`
// when it is large enough, instead of a fresh allocation (`spare` is then left empty).
inline constexpr std::size_t kLargeArgumentText = std::size_t{1} << 20;
std::expected<nlohmann::json, JsonFailure> read_argument_json(std::string_view text, std::size_t max_depth,
                                                              std::string* spare = nullptr);

// As read_argument_json, where the value whose opening quote is at `quote` is the empty
// string "" in `text` and stands for the first `length` bytes of `value`: after a
// successful read that value is those bytes, taken over without a copy (`value` is left
// empty). Fails with kSyntax when no string value opens there, or the value read there was
// replaced by a later one of the same key; `value` is then as it was.
std::expected<nlohmann::json, JsonFailure> read_argument_json_standing_for(std::string_view text, std::size_t max_depth,
                                                                           std::size_t quote, std::string& value,
                                                                           std::size_t length);

// The length of the run of plain string bytes that `text` begins with: up to its first
// quote, backslash or control character, or its end; bytes beyond ASCII belong to the run
// when they are well-formed UTF-8. None when such a byte is not.
std::optional<std::size_t> plain_run_length(std::string_view text);

}  // namespace platform::webview
