#include "src/main/setup_main_window.h"

#include <optional>

#include "page-scripts/page_script.h"
#include "platform/base/panic.h"
#include "platform/url/url.h"
#include "src/main/installer_update.h"
#include "src/main/locale.h"
#include "src/main/permission_request.h"
#include "src/main/script_literal.h"
#include "src/signin/signed_out_watch.h"
#include "src/signin/startup_handoff.h"

namespace kesta {
namespace {

bool begins_with_http(std::string_view address) { return address.size() >= 4 && address.substr(0, 4) == "http"; }

}  // namespace

std::string main_init_script(std::string_view start_url, std::string_view boot_language) {
  std::string script = "window.__KQ_PANEL_URL=";
  script += script_string_literal(start_url);
  script += ";\n";
  script += "window.__KQ_BOOT_LANG=";
  script += script_string_literal(boot_language);
  script += ";\n";
  script += page_script();
  return script;
}

std::expected<void, std::string> setup_main_window(platform::webview::AppHandle& app, const std::string& title,
                                                   const std::string& start_url) {
  namespace wv = platform::webview;

  // Before any window, so that no page can call an update command without it.
  (void)app.manage(UpdateSlot{});

  // A shared sign-in of another shell turns the start address into the web origin's
  // session address; the page globals keep the start address.
  const std::string address = startup_handoff(start_url);

  wv::WindowAttributes attributes;
  if (begins_with_http(address)) {
    auto parsed = platform::url::parse(address);
    if (!parsed) platform::base::panic(std::string(kInvalidStartAddress) + ": " + std::string(kUrlParseFailure));
    attributes.page = wv::RemotePage{parsed->href()};
  } else {
    attributes.page = wv::LocalPage{std::string(kLocalIndexPage)};
  }
  attributes.label = std::string(kMainWindowLabel);
  attributes.title = title;
  attributes.inner_size = {1280, 800};
  attributes.min_inner_size = wv::Size{480, 360};
  attributes.maximized = true;
  attributes.visible = true;
  attributes.drag_drop_handling = false;  // drops are left to the page's own events
  attributes.init_script = main_init_script(start_url, boot_language());

  auto window = app.build_window(std::move(attributes));
  if (!window) return std::unexpected(window.error());

  (void)window->with_webview([](WebKitWebView* webview) { enable_media(webview); });

  if (begins_with_http(start_url)) {
    std::optional<std::string> permission_host;
    if (auto parsed = platform::url::parse(start_url); parsed && parsed->has_host()) {
      permission_host = parsed->hostname();
    }
    (void)window->with_webview([host = std::move(permission_host)](WebKitWebView* webview) mutable {
      connect_permission_request(webview, std::move(host));
    });
  }

  // Last, on the address main settled (never a hand-off's session address): a sign-out
  // in another shell sends the window back there.
  start_signed_out_watch(*window, start_url);
  return {};
}

platform::webview::SetupHook make_setup_hook(std::string title, std::string start_url) {
  return [title = std::move(title), start_url = std::move(start_url)](platform::webview::AppHandle& app) {
    return setup_main_window(app, title, start_url);
  };
}

}  // namespace kesta
