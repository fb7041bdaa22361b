// The shared sign-in record: the user's id and a refresh token of the web origin,
// kept as compact JSON in the secret store and shared by every shell of the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;
};

// 1 to 64 bytes of ASCII letters, digits, '_' and '-'.
bool valid_user_id(std::string_view user_id);
// True when some byte lies outside the token set: ASCII letters, digits, "+-./=_~".
bool has_bad_token_char(std::string_view token);
// 16 to 4096 bytes, none of them bad.
bool valid_refresh_token(std::string_view token);

// A record stamped now, or none when either text fails its check.
std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token);

// {"v":1,"user_id":"...","refresh_token":"...","updated_at":N}, or "" when the
// record cannot be written.
std::string shared_record_json(const SharedRecord& record);

// The record a stored text stands for, or none when the text is not a record under
// the parse rules or the record fails a check.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace signin
