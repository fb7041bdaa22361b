// The application: built from the context, the invoke handler and the set-up hook, then
// run on the main thread until its event loop ends.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/webview/app_handle.h"
#include "platform/webview/invoke.h"

namespace platform::webview {

using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;

inline constexpr std::string_view kSetupFailedPrefix = "Failed to setup app: error encountered during setup hook: ";
inline constexpr std::string_view kNoDisplayError = "failed to initialise GTK: cannot open display";
inline constexpr std::string_view kAlreadyBuiltError = "an application was already built in this process";

class Application {
 public:
  // Opens the display and registers the framework's parts: its page scheme, its icon.
  // Call on the thread that will run the loop; one application per process.
  static std::expected<std::unique_ptr<Application>, std::string> build(AppContext context, InvokeHandler invoke,
                                                                        SetupHook setup);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // Runs the set-up hook once the loop is ready (a failing hook panics), then the loop
  // until the last window is gone or an exit is requested; then the exit clean-up.
  // Returns the exit code.
  int run();

  AppHandle handle() const;

 private:
  explicit Application(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::Core> core_;
};

}  // namespace platform::webview
