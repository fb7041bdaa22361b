/*
 * Turns the named JSON arguments of a page call into C++ values, or into an error text that names
 * the command and the argument. The typed readers all rest on one lookup with three outcomes: an
 * error, a null pointer for an argument not given, or a pointer to a value whose kind has been
 * checked. Required readers turn the null pointer into an error, optional ones into an empty
 * optional or a fallback. Those pointers lead into the call's own arguments, so the call must stay
 * unchanged while one is in use.
 */
#include "platform/webview/arguments.h"

#include <cmath>
#include <limits>

#include "platform/webview/page_calls.h"

namespace platform::webview {
namespace {

using nlohmann::json;

// The value under `name`: an error for a raw body, null for absent or JSON null.
std::expected<const json*, std::string> lookup(const Invocation& call, std::string_view name) {
  // Null when the variant holds something other than JSON, which is how a raw body is recognised.
  const auto* object = std::get_if<json>(&call.arguments);
  if (!object) return std::unexpected(argument_error_text(call.command, name, kRawBodyArgument));
  // JSON that is not an object has no names, so for arguments of [1] every lookup finds its
  // argument absent rather than of the wrong type.
  if (!object->is_object()) return nullptr;
  auto found = object->find(std::string(name));
  if (found == object->end() || found->is_null()) return nullptr;
  return &*found;
}

std::string missing(const Invocation& call, std::string_view name) {
  return argument_error_text(call.command, name, kMissingArgument);
}

std::string wrong_type(const Invocation& call, std::string_view name, std::string_view kind) {
  return argument_error_text(call.command, name, wrong_type_reason(kind));
}

// The value of one kind under `name`, none when absent: `accepts` tells the kind, `kind`
// names it in the error.
template <typename Accepts>
std::expected<const json*, std::string> lookup_kind(const Invocation& call, std::string_view name,
                                                    std::string_view kind, Accepts accepts) {
  // The kind is tested only on a value that is there; absence passes through as a null pointer,
  // since only the caller knows whether the argument is required.
  auto value = lookup(call, name);
  if (!value) return value;
  if (*value && !accepts(**value)) return std::unexpected(wrong_type(call, name, kind));
  return value;
}

constexpr std::string_view kString = "a string";
constexpr std::string_view kNumber = "a number";
// The JSON reader keeps the written form apart: "10" is an unsigned integer, "-1" a
// signed one, "10.0" and "1e3" are floating-point numbers.
constexpr std::string_view kUnsigned = "an unsigned integer";
constexpr std::string_view kTextList = "an array of strings";

bool is_string(const json& value) { return value.is_string(); }
bool is_number(const json& value) { return value.is_number(); }
// An integer above 2^64 - 1, such as 18446744073709551616, is kept by the JSON library as floating
// point and so fails this test; the later conversion to 64 bits therefore cannot wrap.
bool is_unsigned(const json& value) { return value.is_number_unsigned(); }
// An empty array passes, and a single item of another kind refuses the whole list, so the
// conversion to a vector of strings meets nothing it would throw on.
bool is_text_list(const json& value) {
  if (!value.is_array()) return false;
  for (const json& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string_view, std::string> read_text_in_place(const Invocation& call, std::string_view name) {
  auto value = lookup_kind(call, name, kString, is_string);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(missing(call, name));
  // The kind check has to come first: get_ref throws when the value is not a string.
  return std::string_view((*value)->get_ref<const std::string&>());
}

std::expected<std::string, std::string> read_text(const Invocation& call, std::string_view name) {
  auto text = read_text_in_place(call, name);
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const Invocation& call,
                                                                          std::string_view name) {
  auto value = lookup_kind(call, name, kString, is_string);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::string>{};
  return std::optional<std::string>((*value)->get<std::string>());
}

std::expected<std::string, std::string> read_program_argument(const Invocation& call, std::string_view name) {
  auto text = read_text(call, name);
  if (text && text->find('\0') != std::string::npos) {
    return std::unexpected(argument_error_text(call.command, name, kHoldsNulReason));
  }
  return text;
}

std::expected<std::optional<std::string>, std::string> read_optional_program_argument(const Invocation& call,
                                                                                      std::string_view name) {
  auto text = read_optional_text(call, name);
  // Two checks before the text is touched: the first lets a read error through, the second an
  // argument not given.
  if (text && *text && (*text)->find('\0') != std::string::npos) {
    return std::unexpected(argument_error_text(call.command, name, kHoldsNulReason));
  }
  return text;
}

std::expected<std::vector<std::string>, std::string> read_text_list(const Invocation& call, std::string_view name) {
  auto value = lookup_kind(call, name, kTextList, is_text_list);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(missing(call, name));
  return (*value)->get<std::vector<std::string>>();
}

std::expected<std::uint64_t, std::string> read_unsigned(const Invocation& call, std::string_view name) {
  auto value = lookup_kind(call, name, kUnsigned, is_unsigned);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(missing(call, name));
  return (*value)->get<std::uint64_t>();
}

std::expected<std::optional<std::uint64_t>, std::string> read_optional_unsigned(const Invocation& call,
                                                                                std::string_view name) {
  auto value = lookup_kind(call, name, kUnsigned, is_unsigned);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>((*value)->get<std::uint64_t>());
}

std::expected<double, std::string> read_number(const Invocation& call, std::string_view name) {
  auto value = lookup_kind(call, name, kNumber, is_number);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(missing(call, name));
  // Integers are accepted too and converted, so beyond 2^53 neighbours can merge: 9007199254740993
  // comes back as 9007199254740992.
  return (*value)->get<double>();
}

// Reads a double first, then narrows it; the fallback is returned as it is, without the range
// handling below.
std::expected<float, std::string> read_optional_single(const Invocation& call, std::string_view name, float fallback) {
  auto value = read_optional_double(call, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return fallback;
  const double d = **value;
  // Beyond the largest single-precision value by half a unit or more: infinite, sign kept
  // (a plain conversion of such a value is undefined).
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  // The limit lies halfway between the largest float and 2^128. So 1e39 becomes infinite and -1e39
  // negative infinite, while a value just above the largest float but under the limit goes to the
  // cast, which rounds it down to that float. An infinite double takes this branch as well.
  if (std::fabs(d) >= kRoundsToInfinity)
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(std::signbit(d) ? -1.0f : 1.0f));
  return static_cast<float>(d);
}

std::expected<std::optional<double>, std::string> read_optional_double(const Invocation& call, std::string_view name) {
  auto value = lookup_kind(call, name, kNumber, is_number);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<double>{};
  return std::optional<double>((*value)->get<double>());
}

// Does its own search instead of using the shared lookup, because a raw body gives null here, not
// an error. The result is a copy, independent of the call.
json read_any(const Invocation& call, std::string_view name) {
  const auto* object = std::get_if<json>(&call.arguments);
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(std::string(name));
  return found == object->end() ? json(nullptr) : *found;
}

}  // namespace platform::webview
