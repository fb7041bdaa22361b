#include "src/main/app_copy.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "src/main/own_address.h"

extern char** environ;

namespace kesta {
namespace {

std::string system_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::expected<std::string, std::string> own_executable() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length < 0) return std::unexpected(system_error_text(errno));
  return std::string(path.data(), static_cast<std::size_t>(length));
}

std::expected<pid_t, std::string> start_copy(const std::string& program, const std::string& address) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(address.c_str()), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The copy starts with no signal blocked, whatever the calling thread blocks.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::unexpected(system_error_text(error));
  return pid;
}

}  // namespace

std::expected<nlohmann::json, std::string> kesta_open_app_window(std::string_view url) {
  auto address = own_address(url);
  if (!address) {
    switch (address.error()) {
      case AddressRefusal::NoPanelAddress: return std::unexpected(std::string(kOpenAppNoPanelAddress));
      case AddressRefusal::BadAddress: return std::unexpected(std::string(kOpenAppBadAddress));
      case AddressRefusal::ForeignHost: return std::unexpected(std::string(kOpenAppForeignHost));
    }
  }
  auto program = own_executable();
  if (!program) return std::unexpected(program.error());
  auto pid = start_copy(*program, address->href());
  if (!pid) return std::unexpected(pid.error());
  // Nobody waits for the copy; a detached thread reaps it when it ends, so that copies
  // do not linger as zombies for the life of this program.
  std::thread([child = *pid] { ::waitpid(child, nullptr, 0); }).detach();
  return nullptr;
}

}  // namespace kesta
