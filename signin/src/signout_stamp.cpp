#include "signin/src/signout_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/base/text.h"
#include "platform/base/write_all.h"
#include "signin/src/own_directory.h"

namespace signin {

std::optional<std::int64_t> parse_signed_out_at(std::string_view text) {
  text = platform::base::trim_white_space(text);
  // from_chars takes a '-' but no '+'; drop a '+' and keep a '-' in place.
  std::string_view number = text.starts_with('+') ? text.substr(1) : text;
  std::string_view digits = number.starts_with('-') && !text.starts_with('+') ? number.substr(1) : number;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::int64_t read_signed_out_at(const std::string& dir) {
  if (!check_own_directory(dir)) return 0;
  std::string path = dir + "/" + std::string(kStampFileName);
  // O_NONBLOCK: a fifo in its place must not block the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[256];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        text.clear();
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (!platform::base::is_valid_utf8(text)) return 0;
  return parse_signed_out_at(text).value_or(0);
}

bool write_signed_out_at(const std::string& dir, std::int64_t stamp) {
  if (!check_own_directory(dir)) return false;
  std::string path = dir + "/" + std::string(kStampFileName);
  // O_NONBLOCK: opening a fifo in its place for writing would wait for a reader for
  // ever, while the caller holds the device lock. Only a regular file is written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  const std::string text = std::to_string(stamp) + "\n";
  bool ok = platform::base::write_all(fd, text).has_value();
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace signin
