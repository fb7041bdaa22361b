/*
 * Builds, writes and parses the shared record, putting new and stored values through the same id
 * and token checks. Parsing has two stages: parse_unchecked settles the JSON shape and the number
 * ranges, then parse_shared_record demands version 1 and valid texts. A JSON exception becomes an
 * empty result in both directions.
 */
#include "signin/src/shared_record.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "signin/src/clock.h"
#include "signin/src/json_text.h"

namespace signin {
namespace {

// Spelled out as ASCII ranges because std::isalnum depends on the locale.
bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// parse_unchecked counts names by their index here, so its `seen` array needs a slot for each.
constexpr std::array<std::string_view, 4> kFieldNames = {"v", "user_id", "refresh_token", "updated_at"};

std::optional<std::uint8_t> read_version(const nlohmann::json& value) {
  // is_number_integer is true for unsigned values too, so the unsigned test comes first. 255
  // passes, while 256, -1 and any floating-point number give none.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= 255) return static_cast<std::uint8_t>(n);
  } else if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= 255) return static_cast<std::uint8_t>(n);
  }
  return std::nullopt;
}

std::optional<std::int64_t> read_stamp(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // A larger value would turn negative in the cast: 9223372036854775808, one above the limit,
    // gives none.
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return std::nullopt;
}

std::optional<SharedRecord> from_fields(const nlohmann::json* v, const nlohmann::json* user_id,
                                        const nlohmann::json* token, const nlohmann::json* updated_at) {
  if (v == nullptr || user_id == nullptr || token == nullptr) return std::nullopt;
  SharedRecord record;
  auto version = read_version(*v);
  if (!version || !user_id->is_string() || !token->is_string()) return std::nullopt;
  record.v = *version;
  record.user_id = user_id->get<std::string>();
  record.refresh_token = token->get<std::string>();
  // A missing stamp leaves the default 0, but one that is present and not an integer, null
  // included, rejects the whole record.
  if (updated_at != nullptr) {
    auto stamp = read_stamp(*updated_at);
    if (!stamp) return std::nullopt;
    record.updated_at = *stamp;
  }
  return record;
}

std::optional<SharedRecord> parse_unchecked(std::string_view text) {
  // The reader keeps the last of two members with one name; a duplicate of a record
  // field must instead make the text unusable, so watch the top object's names.
  std::array<int, 4> seen{};
  bool duplicate = false;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Names inside nested objects arrive at a greater depth, so {"v":1,"x":{"v":2}} does not count
    // as a duplicate.
    if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed.is_string()) {
      const auto& name = parsed.get_ref<const std::string&>();
      for (size_t i = 0; i < kFieldNames.size(); ++i)
        if (name == kFieldNames[i] && ++seen[i] > 1) duplicate = true;
    }
    // nlohmann drops an element when its callback returns false; this one only observes, so it
    // keeps everything.
    return true;
  };
  std::optional<nlohmann::json> parsed = read_json_text(text, watch);
  if (!parsed || duplicate) return std::nullopt;
  const nlohmann::json& value = *parsed;

  if (value.is_object()) {
    auto member = [&](std::string_view name) -> const nlohmann::json* {
      auto it = value.find(name);
      return it == value.end() ? nullptr : &*it;
    };
    return from_fields(member("v"), member("user_id"), member("refresh_token"), member("updated_at"));
  }
  if (value.is_array()) {
    // The array form goes by position: [1,"id","token"], with the stamp as an optional fourth
    // element. The duplicate check on names has no bearing on it.
    if (value.size() < 3 || value.size() > 4) return std::nullopt;
    return from_fields(&value[0], &value[1], &value[2], value.size() == 4 ? &value[3] : nullptr);
  }
  return std::nullopt;
}

}  // namespace

bool valid_user_id(std::string_view user_id) {
  if (user_id.empty() || user_id.size() > 64) return false;
  return std::all_of(user_id.begin(), user_id.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return is_alnum(b) || b == '_' || b == '-';
  });
}

bool has_bad_token_char(std::string_view token) {
  constexpr std::string_view kMarks = "+-./=_~";
  return std::any_of(token.begin(), token.end(), [&](char c) {
    return !is_alnum(static_cast<unsigned char>(c)) && kMarks.find(c) == std::string_view::npos;
  });
}

bool valid_refresh_token(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && !has_bad_token_char(token);
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
  if (!valid_user_id(user_id) || !valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_millis()};
}

std::string shared_record_json(const SharedRecord& record) {
  try {
    // ordered_json writes members in the order they are inserted here; plain json would sort them
    // by name.
    nlohmann::ordered_json object;
    object["v"] = record.v;
    object["user_id"] = record.user_id;
    object["refresh_token"] = record.refresh_token;
    object["updated_at"] = record.updated_at;
    // dump throws on a string that is not valid UTF-8, which a record built without
    // new_shared_record may hold; the catch turns that into empty text.
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  std::optional<SharedRecord> record;
  try {
    record = parse_unchecked(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!record || record->v != 1 || !valid_user_id(record->user_id) || !valid_refresh_token(record->refresh_token))
    return std::nullopt;
  return record;
}

}  // namespace signin
