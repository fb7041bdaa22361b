// The sign-out stamp file "signed-out-at" of a sign-in directory: a signed 64-bit
// count of milliseconds in decimal and a line feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace signin {

inline constexpr std::string_view kStampFileName = "signed-out-at";

// The stamp in `dir`'s "signed-out-at", or 0 when it is missing, unreadable, not a
// number, or the directory is not this user's own (see own_directory.h).
std::int64_t read_signed_out_at(const std::string& dir);

// The stamp a file text stands for: white space at both ends, then an optional sign
// and one or more ASCII digits within the signed 64-bit range; otherwise none.
std::optional<std::int64_t> parse_signed_out_at(std::string_view text);

// Replaces "signed-out-at" in `dir` with the stamp. Skipped (false) when the
// directory is not this user's own or the file is not a regular file (a symbolic link,
// a fifo, a device); other failures give false as well. Never waits on the file.
bool write_signed_out_at(const std::string& dir, std::int64_t stamp);

}  // namespace signin
