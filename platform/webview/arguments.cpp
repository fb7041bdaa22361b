#include "platform/webview/arguments.h"

#include <cmath>
#include <limits>

#include "platform/webview/page_calls.h"

namespace platform::webview {
namespace {

namespace wv = platform::webview;
using nlohmann::json;

// The value under `name`: an error for a raw body, null for absent or JSON null.
std::expected<const json*, std::string> lookup(const wv::Invocation& call, std::string_view name) {
  const auto* object = std::get_if<json>(&call.arguments);
  if (!object) return std::unexpected(wv::argument_error_text(call.command, name, wv::kRawBodyArgument));
  if (!object->is_object()) return nullptr;
  auto found = object->find(std::string(name));
  if (found == object->end() || found->is_null()) return nullptr;
  return &*found;
}

std::string wrong_type(const wv::Invocation& call, std::string_view name, std::string_view kind) {
  return wv::argument_error_text(call.command, name, wv::wrong_type_reason(kind));
}

}  // namespace

std::expected<std::string, std::string> read_text(const wv::Invocation& call, std::string_view name) {
  auto value = lookup(call, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(wv::argument_error_text(call.command, name, wv::kMissingArgument));
  if (!(*value)->is_string()) return std::unexpected(wrong_type(call, name, "a string"));
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const wv::Invocation& call,
                                                                          std::string_view name) {
  auto value = lookup(call, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::string>{};
  if (!(*value)->is_string()) return std::unexpected(wrong_type(call, name, "a string"));
  return std::optional<std::string>((*value)->get<std::string>());
}

std::expected<std::optional<std::uint64_t>, std::string> read_optional_unsigned(const wv::Invocation& call,
                                                                                std::string_view name) {
  auto value = lookup(call, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::uint64_t>{};
  // The JSON reader keeps the written form apart: "10" is an unsigned integer, "-1" a
  // signed one, "10.0" and "1e3" are floating-point numbers.
  if (!(*value)->is_number_unsigned()) return std::unexpected(wrong_type(call, name, "an unsigned integer"));
  return std::optional<std::uint64_t>((*value)->get<std::uint64_t>());
}

std::expected<float, std::string> read_optional_single(const wv::Invocation& call, std::string_view name,
                                                       float fallback) {
  auto value = lookup(call, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return fallback;
  if (!(*value)->is_number()) return std::unexpected(wrong_type(call, name, "a number"));
  const double d = (*value)->get<double>();
  // Beyond the largest single-precision value by half a unit or more: infinite, sign kept
  // (a plain conversion of such a value is undefined).
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  if (std::fabs(d) >= kRoundsToInfinity) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(std::signbit(d) ? -1.0f : 1.0f));
  return static_cast<float>(d);
}

std::expected<std::optional<double>, std::string> read_optional_double(const wv::Invocation& call,
                                                                       std::string_view name) {
  auto value = lookup(call, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<double>{};
  if (!(*value)->is_number()) return std::unexpected(wrong_type(call, name, "a number"));
  return std::optional<double>((*value)->get<double>());
}

}  // namespace platform::webview
