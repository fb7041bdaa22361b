// Whether a sign-in directory may be used. It can lie in a world-writable temporary
// directory, where another local user could create it first or plant a symbolic link:
// only a real directory owned by this user is used.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace signin {

inline constexpr std::string_view kDirIsSymlink = "sign-in directory is a symbolic link";
inline constexpr std::string_view kDirNotDirectory = "sign-in directory is not a directory";
inline constexpr std::string_view kDirForeignOwner = "sign-in directory is owned by another user";

// Success, or the reason the directory is refused (or the text of the failed lstat).
std::expected<void, std::string> check_own_directory(const std::string& dir);

}  // namespace signin
