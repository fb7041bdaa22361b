// The argument kinds of the page commands: how a named argument is read from a call, and
// the argument errors that name the argument and the command.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview/invoke.h"

namespace platform::webview {

// A JSON string, the empty one included; absent or null is an error.
std::expected<std::string, std::string> read_text(const Invocation& call, std::string_view name);

// A JSON string; absent or null is "not given".
std::expected<std::optional<std::string>, std::string> read_optional_text(const Invocation& call,
                                                                          std::string_view name);

// A JSON integer from 0 to 2^64 - 1, as the page wrote it: negatives, fractions and
// exponents ("10.0", "1e3") are refused; absent or null is "not given".
std::expected<std::optional<std::uint64_t>, std::string> read_optional_unsigned(
    const Invocation& call, std::string_view name);

// Any JSON number, as the nearest single-precision value with its sign kept (beyond the
// range: infinite); absent or null gives `fallback`.
std::expected<float, std::string> read_optional_single(const Invocation& call,
                                                       std::string_view name, float fallback);

// Any JSON number; absent or null is "not given".
std::expected<std::optional<double>, std::string> read_optional_double(const Invocation& call,
                                                                       std::string_view name);

}  // namespace platform::webview
