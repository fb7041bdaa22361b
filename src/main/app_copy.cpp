#include "src/main/app_copy.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/base/os_error.h"
#include "platform/base/reaper.h"
#include "platform/webview/arguments.h"
#include "src/main/own_address.h"
#include "src/main/spawn.h"

namespace kesta {
namespace {

std::expected<std::string, std::string> own_executable() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length < 0) return std::unexpected(platform::base::os_error_text(errno));
  return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::expected<nlohmann::json, std::string> kesta_open_app_window(std::string_view url) {
  auto address = own_address(url);
  if (!address) {
    return std::unexpected(
        refusal_text(address.error(), {kOpenAppNoPanelAddress, kOpenAppBadAddress, kOpenAppForeignHost}));
  }
  auto program = own_executable();
  if (!program) return std::unexpected(program.error());
  auto pid = spawn_program({*program, address->href()}, {.search_path = false, .quiet = false});
  if (!pid) return std::unexpected(platform::base::os_error_text(pid.error()));
  // Nobody waits for the copy; it is reaped when it ends, so that copies do not linger as
  // zombies for the life of this program.
  (void)platform::base::reap_when_done(*pid);
  return nullptr;
}

platform::webview::Answer kesta_open_app_window(platform::webview::Invocation& call) {
  auto url = platform::webview::read_text(call, "url");
  if (!url) return std::unexpected(url.error());
  return kesta_open_app_window(*url);
}

}  // namespace kesta
