// The argument kinds of the page commands: how a named argument is read from a call, and
// the argument errors that name the argument and the command. A handler reads each
// argument in its command's order and answers the first error:
//   auto text = read_text(call, "text");
//   if (!text) return std::unexpected(text.error());
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview/invoke.h"

namespace platform::webview {

// A JSON string, the empty one included; absent or null is an error.
std::expected<std::string, std::string> read_text(const Invocation& call, std::string_view name);

// As read_text, but the text stays where the call holds it: valid while `call` lives
// unchanged. For large arguments that are read once.
std::expected<std::string_view, std::string> read_text_in_place(const Invocation& call, std::string_view name);

// A JSON string; absent or null is "not given".
std::expected<std::optional<std::string>, std::string> read_optional_text(const Invocation& call,
                                                                          std::string_view name);

// A text handed on to another program as one of its arguments: as read_text and
// read_optional_text, and refused when it holds U+0000, which an argument vector cannot
// carry (the program would see the text cut short at it).
inline constexpr std::string_view kHoldsNulReason = "the text holds U+0000, which a program argument cannot carry";
std::expected<std::string, std::string> read_program_argument(const Invocation& call, std::string_view name);
std::expected<std::optional<std::string>, std::string> read_optional_program_argument(const Invocation& call,
                                                                                      std::string_view name);

// A JSON array of strings; absent or null is an error.
std::expected<std::vector<std::string>, std::string> read_text_list(const Invocation& call, std::string_view name);

// A JSON integer from 0 to 2^64 - 1, as the page wrote it: negatives, fractions and
// exponents ("10.0", "1e3") are refused; absent or null is an error.
std::expected<std::uint64_t, std::string> read_unsigned(const Invocation& call, std::string_view name);

// The same; absent or null is "not given".
std::expected<std::optional<std::uint64_t>, std::string> read_optional_unsigned(const Invocation& call,
                                                                                std::string_view name);

// Any JSON number; absent or null is an error.
std::expected<double, std::string> read_number(const Invocation& call, std::string_view name);

// Any JSON number, as the nearest single-precision value with its sign kept (beyond the
// range: infinite); absent or null gives `fallback`.
std::expected<float, std::string> read_optional_single(const Invocation& call, std::string_view name, float fallback);

// Any JSON number; absent or null is "not given".
std::expected<std::optional<double>, std::string> read_optional_double(const Invocation& call, std::string_view name);

// Any JSON value, as given; null when absent or when the call carries a raw body.
nlohmann::json read_any(const Invocation& call, std::string_view name);

}  // namespace platform::webview
