#include "src/main/further_window.h"

#include "config/build_settings.h"
#include "page-scripts/page_script.h"
#include "platform/url/url.h"
#include "platform/webview/arguments.h"
#include "src/main/own_address.h"
#include "src/main/script_literal.h"
#include "src/main/window_control.h"

namespace kesta {
namespace {

constexpr std::size_t kMaxLabelLength = 48;

bool label_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string clean_window_label(const std::optional<std::string>& label) {
  std::string kept;
  // Byte by byte: every byte of a non-ASCII character is outside the kept set.
  for (char c : label.value_or(std::string(kDefaultWindowLabel))) {
    if (!label_character(c)) continue;
    kept += c;
    if (kept.size() == kMaxLabelLength) break;
  }
  return kept.empty() ? std::string(kDefaultWindowLabel) : kept;
}

std::string default_window_title(const std::optional<std::string>& title) {
  return title.value_or(std::string(kDefaultWindowTitle));
}

std::string further_init_script(std::string_view panel_address) {
  std::string script = "window.__KQ_PANEL_URL=";
  script += script_string_literal(panel_address);
  script += ";\n";
  script += page_script();
  return script;
}

std::expected<nlohmann::json, std::string> kesta_open_window(const platform::webview::AppHandle& app,
                                                             std::string_view url, std::optional<double> width,
                                                             std::optional<double> height,
                                                             const std::optional<std::string>& label,
                                                             const std::optional<std::string>& title) {
  namespace wv = platform::webview;
  auto address = own_address(url);
  if (!address) {
    return std::unexpected(
        refusal_text(address.error(), {kOpenWindowNoPanelAddress, kOpenWindowBadAddress, kOpenWindowForeignHost}));
  }
  const std::string window_label = clean_window_label(label);

  // A label names one window: the one that exists is fronted, not navigated, resized or
  // retitled.
  if (auto existing = app.window(window_label)) {
    (void)existing->show();
    (void)existing->focus();
    return nullptr;
  }

  wv::WindowAttributes attributes;
  attributes.label = window_label;
  attributes.page = wv::RemotePage{address->href()};
  attributes.title = default_window_title(title);
  attributes.inner_size = {clamp_size(width, 1280, 480, 7680), clamp_size(height, 800, 360, 4320)};
  attributes.focused = true;
  // own_address() has parsed the panel address already, so it parses here too.
  attributes.init_script = further_init_script(platform::url::parse(build::kPanelAddress)->href());

  auto window = app.build_window(std::move(attributes));
  if (!window) return std::unexpected(window.error());
  (void)window->focus();
  return nullptr;
}

platform::webview::Answer kesta_open_window(platform::webview::Invocation& call) {
  namespace wv = platform::webview;
  auto url = wv::read_text(call, "url");
  if (!url) return std::unexpected(url.error());
  auto width = wv::read_optional_double(call, "width");
  if (!width) return std::unexpected(width.error());
  auto height = wv::read_optional_double(call, "height");
  if (!height) return std::unexpected(height.error());
  auto label = wv::read_optional_text(call, "label");
  if (!label) return std::unexpected(label.error());
  auto title = wv::read_optional_text(call, "title");
  if (!title) return std::unexpected(title.error());
  return kesta_open_window(call.app, *url, *width, *height, *label, *title);
}

}  // namespace kesta
