// The program's entry point: prepares the environment, settles the start address and
// runs the application.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "platform/base/panic.h"
#include "platform/webview/application.h"
#include "src/main/context_thread.h"
#include "src/main/invoke_handler.h"
#include "src/main/locale.h"
#include "src/main/setup_main_window.h"
#include "src/main/start_url.h"
#include "src/main/webkit_env.h"
#include "src/signin/signin_cli.h"
#include "src/signin/startup_handoff.h"

namespace {
constexpr std::string_view kRunError = "error while running kesta desktop shell";
}

int main(int argc, char** argv) {
  // A sign-in mode prints its line and ends the process here, before the environment is
  // touched and before any window exists.
  if (auto mode = kesta::signin_cli_mode(std::span<const char* const>(argv, static_cast<std::size_t>(argc)))) {
    kesta::run_signin_cli(*mode);
  }

  kesta::apply_webkit_env_defaults();

  std::optional<std::string_view> first_argument;
  if (argc > 1) first_argument = argv[1];
  std::string start_url = kesta::choose_start_url(first_argument);
  std::string title = kesta::panel_title();
  kesta::prepare_startup_handoff();

  platform::webview::AppContext context = kesta::build_on_large_stack([] { return kesta::build_app_context(); });

  auto app = platform::webview::Application::build(std::move(context), kesta::invoke_handler,
                                                   kesta::make_setup_hook(std::move(title), std::move(start_url)));
  if (!app) platform::base::panic(std::string(kRunError) + ": " + app.error());
  return (*app)->run();
}
