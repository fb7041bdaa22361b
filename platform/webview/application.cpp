#include "platform/webview/application.h"

#include <cstring>

#include "platform/base/panic.h"
#include "platform/webview/asset_scheme.h"
#include "platform/webview/core.h"
#include "platform/webview/main_thread.h"
#include "platform/webview/page_calls.h"

namespace platform::webview {
namespace {

bool built_once = false;

// The default window icon from its RGBA rows; none when the data does not add up.
GdkPixbuf* icon_pixbuf(const Icon& icon) {
  const std::size_t row = std::size_t{icon.width} * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != row * icon.height) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(row));
  g_bytes_unref(bytes);
  return pixbuf;
}

gboolean run_setup(gpointer data) {
  auto* core = static_cast<detail::Core*>(data);
  AppHandle app(std::shared_ptr<detail::Core>(std::shared_ptr<detail::Core>{}, core));
  if (core->setup) {
    auto done = core->setup(app);
    if (!done) base::panic(std::string(kSetupFailedPrefix) + done.error());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<std::unique_ptr<Application>, std::string> Application::build(AppContext context, InvokeHandler invoke,
                                                                            SetupHook setup) {
  if (built_once) return std::unexpected(std::string(kAlreadyBuiltError));
  // The application id names the program to the desktop: X11's WM_CLASS (both halves) and
  // the Wayland app id, which the desktop entry's name and StartupWMClass match. Without
  // it GLib takes the executable's file name. GTK's start-up derives a capitalised class
  // from the name, so the class is set after it.
  const std::string& id = context.config.identifier;
  if (!id.empty()) g_set_prgname(id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string(kNoDisplayError));
  if (!id.empty()) gdk_set_program_class(id.c_str());
  built_once = true;

  auto core = make_main_bound<detail::Core>();
  core->context = std::move(context);
  core->invoke = std::move(invoke);
  core->setup = std::move(setup);
  core->icon = icon_pixbuf(core->context.default_icon);
  core->web_context = webkit_web_context_get_default();
  detail::register_asset_scheme(core->web_context, *core);
  detail::register_page_call_scheme(core->web_context, *core);  // the pages' calls to native code
  detail::set_current_core(core.get());
  detail::open_main_queue();
  return std::unique_ptr<Application>(new Application(std::move(core)));
}

detail::Core::~Core() {
  if (icon) g_object_unref(icon);
}

Application::~Application() {
  if (detail::current_core() == core_.get()) detail::set_current_core(nullptr);
}

int Application::run() {
  // High priority: the hook runs before the loop handles anything else.
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, core_.get(), nullptr);
  core_->loop_running = true;
  gtk_main();
  core_->loop_running = false;

  // Exit clean-up: refuse new requests, answer those already queued, close what is open.
  detail::close_main_queue();
  std::vector<GtkWidget*> open;
  for (auto& [label, record] : core_->windows) open.push_back(GTK_WIDGET(record->window));
  for (GtkWidget* w : open) gtk_widget_destroy(w);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  // What tasks let go once the queue was closed ends here, on this thread.
  detail::run_kept_releases();
  return core_->exit_code;
}

AppHandle Application::handle() const { return AppHandle(core_); }

const AppContext& AppHandle::context() const { return core_->context; }

std::optional<Window> AppHandle::window(std::string_view label) const {
  std::optional<Window> found;
  std::string wanted(label);
  (void)run_on_main([&] {
    auto it = core_->windows.find(wanted);
    if (it != core_->windows.end()) found.emplace(it->second->label, it->second->id);
  });
  return found;
}

std::expected<Window, std::string> AppHandle::build_window(WindowAttributes attributes) const {
  std::expected<Window, std::string> built = std::unexpected(std::string(kLoopEndedError));
  auto ran = run_on_main([&] { built = detail::build_window_now(*core_, std::move(attributes)); });
  if (!ran) return std::unexpected(ran.error());
  return built;
}

void AppHandle::request_exit(int code) const {
  auto quit = [core = core_.get(), code] {
    core->exit_code = code;
    if (core->loop_running) gtk_main_quit();
  };
  if (on_main_thread()) quit();
  else post_to_main(quit);
}

bool AppHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_mutex);
  return core_->state.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::get_state(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto found = core_->state.find(type);
  return found == core_->state.end() ? nullptr : found->second;
}

}  // namespace platform::webview
