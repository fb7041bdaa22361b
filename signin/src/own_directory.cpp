/*
 * Decides on a directory from a single lstat, testing link, type and owner in turn and returning
 * the first reason that applies.
 */
#include "signin/src/own_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace signin {

std::expected<void, std::string> check_own_directory(const std::string& dir) {
  struct stat info {};
  // stat would follow a link and describe its target, so the S_ISLNK test could never match.
  if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (S_ISLNK(info.st_mode)) return std::unexpected(std::string(kDirIsSymlink));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(std::string(kDirNotDirectory));
  if (info.st_uid != ::geteuid()) return std::unexpected(std::string(kDirForeignOwner));
  return {};
}

}  // namespace signin
