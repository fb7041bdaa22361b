#include "platform/webview/builtin_commands.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <expected>
#include <filesystem>
#include <unordered_map>

#include "platform/acl/acl.h"
#include "platform/acl/builtin_commands.h"
#include "platform/webview/core.h"
#include "platform/webview/events.h"
#include "platform/webview/page_calls.h"

namespace platform::webview {
namespace {

using nlohmann::json;
using Answer = std::expected<json, std::string>;

using detail::Core;
using detail::WindowRecord;

// One call as a built-in command sees it.
struct Call {
  Core& core;
  Invocation& invocation;
  WindowRecord* record;  // the calling window, or null when it is gone
};

// ---- arguments -------------------------------------------------------------------------

std::expected<const json*, std::string> argument(const Call& c, std::string_view name) {
  const auto* object = std::get_if<json>(&c.invocation.arguments);
  if (!object) return std::unexpected(argument_error_text(c.invocation.command, name, kRawBodyArgument));
  auto found = object->find(std::string(name));
  if (found == object->end() || found->is_null()) return nullptr;
  return &*found;
}

std::expected<std::string, std::string> text_argument(const Call& c, std::string_view name) {
  auto value = argument(c, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(argument_error_text(c.invocation.command, name, kMissingArgument));
  if (!(*value)->is_string()) {
    return std::unexpected(argument_error_text(c.invocation.command, name, wrong_type_reason("a string")));
  }
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text_argument(const Call& c, std::string_view name) {
  auto value = argument(c, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::string>{};
  if (!(*value)->is_string()) {
    return std::unexpected(argument_error_text(c.invocation.command, name, wrong_type_reason("a string")));
  }
  return std::optional<std::string>((*value)->get<std::string>());
}

std::expected<double, std::string> number_argument(const Call& c, std::string_view name) {
  auto value = argument(c, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(argument_error_text(c.invocation.command, name, kMissingArgument));
  if (!(*value)->is_number()) {
    return std::unexpected(argument_error_text(c.invocation.command, name, wrong_type_reason("a number")));
  }
  return (*value)->get<double>();
}

std::expected<std::uint64_t, std::string> handler_argument(const Call& c, std::string_view name) {
  auto value = argument(c, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(argument_error_text(c.invocation.command, name, kMissingArgument));
  if (!(*value)->is_number_unsigned()) {
    return std::unexpected(
        argument_error_text(c.invocation.command, name, wrong_type_reason("an unsigned integer")));
  }
  return (*value)->get<std::uint64_t>();
}

std::expected<std::vector<std::string>, std::string> text_list_argument(const Call& c, std::string_view name) {
  auto value = argument(c, name);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(argument_error_text(c.invocation.command, name, kMissingArgument));
  const auto wrong = [&] {
    return std::unexpected(
        argument_error_text(c.invocation.command, name, wrong_type_reason("an array of strings")));
  };
  if (!(*value)->is_array()) return wrong();
  std::vector<std::string> out;
  for (const json& item : **value) {
    if (!item.is_string()) return wrong();
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<std::string, std::string> event_argument(const Call& c) {
  auto event = text_argument(c, "event");
  if (!event) return event;
  if (!valid_event_name(*event)) {
    return std::unexpected(argument_error_text(c.invocation.command, "event", kInvalidEventNameError));
  }
  return event;
}

json payload_argument(const Call& c) {
  const auto* object = std::get_if<json>(&c.invocation.arguments);
  if (!object) return nullptr;
  auto found = object->find("payload");
  return found == object->end() ? json(nullptr) : *found;
}

#define TRY_ARG(var, expr)                         \
  auto var = (expr);                               \
  if (!var) return std::unexpected(var.error())

// ---- application -----------------------------------------------------------------------

std::string version_text(const SemVer& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) text += "-" + v.pre;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

Answer app_name(Call& c) { return c.core.context.package.name; }
Answer app_version(Call& c) { return version_text(c.core.context.package.version); }
Answer app_identifier(Call& c) { return c.core.context.config.identifier; }
// The program cannot tell how it was packaged; it does not guess.
Answer app_bundle_type(Call&) { return nullptr; }
Answer app_framework_version(Call&) { return std::string(kFrameworkVersion); }
Answer app_supports_multiple_windows(Call&) { return true; }

Answer listen(Call& c) {
  TRY_ARG(event, event_argument(c));
  TRY_ARG(handler, handler_argument(c, "handler"));
  TRY_ARG(page, text_argument(c, "page"));
  detail::add_listener(c.invocation.window, *page, *event, *handler);
  return *handler;
}

Answer unlisten(Call& c) {
  TRY_ARG(event, event_argument(c));
  TRY_ARG(handler, handler_argument(c, "handler"));
  TRY_ARG(page, text_argument(c, "page"));
  detail::remove_listener(c.invocation.window, *page, *event, *handler);
  return nullptr;
}

Answer emit_all(Call& c) {
  TRY_ARG(event, event_argument(c));
  auto sent = emit(c.invocation.app, *event, payload_argument(c));
  if (!sent) return std::unexpected(sent.error());
  return nullptr;
}

Answer emit_one(Call& c) {
  TRY_ARG(target, text_argument(c, "target"));
  TRY_ARG(event, event_argument(c));
  auto sent = emit_to(c.invocation.app, *target, *event, payload_argument(c));
  if (!sent) return std::unexpected(sent.error());
  return nullptr;
}

// ---- paths -----------------------------------------------------------------------------
// Plain path arithmetic on text: nothing here touches the file system.

namespace fs = std::filesystem;

Answer path_basename(Call& c) {
  TRY_ARG(path, text_argument(c, "path"));
  TRY_ARG(ext, optional_text_argument(c, "ext"));
  std::string p = *path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string base = fs::path(p).filename().string();
  if (*ext && !(*ext)->empty() && base.size() > (*ext)->size() && base.ends_with(**ext)) {
    base.resize(base.size() - (*ext)->size());
  }
  return base;
}

Answer path_dirname(Call& c) {
  TRY_ARG(path, text_argument(c, "path"));
  std::string p = *path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string dir = fs::path(p).parent_path().string();
  if (dir.empty()) dir = ".";
  return dir;
}

Answer path_extname(Call& c) {
  TRY_ARG(path, text_argument(c, "path"));
  std::string p = *path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string base = fs::path(p).filename().string();
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return base.substr(dot);
}

Answer path_is_absolute(Call& c) {
  TRY_ARG(path, text_argument(c, "path"));
  return !path->empty() && path->front() == '/';
}

std::string normal_form(const std::string& path) {
  if (path.empty()) return ".";
  std::string n = fs::path(path).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n.empty() ? "." : n;
}

Answer path_join(Call& c) {
  TRY_ARG(parts, text_list_argument(c, "paths"));
  std::string joined;
  for (const std::string& part : *parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normal_form(joined);
}

Answer path_normalize(Call& c) {
  TRY_ARG(path, text_argument(c, "path"));
  return normal_form(*path);
}

Answer path_resolve(Call& c) {
  TRY_ARG(parts, text_list_argument(c, "paths"));
  std::error_code error;
  std::string resolved = fs::current_path(error).string();
  if (error) return std::unexpected(error.message());
  for (const std::string& part : *parts) {
    if (part.empty()) continue;
    if (part.front() == '/') resolved = part;
    else resolved += "/" + part;
  }
  return normal_form(resolved);
}

// The user's base folders, and the application's own folders under them.
Answer path_resolve_directory(Call& c) {
  TRY_ARG(directory, text_argument(c, "directory"));
  TRY_ARG(path, optional_text_argument(c, "path"));
  const std::string& id = c.core.context.config.identifier;
  auto special = [](GUserDirectory d) -> std::optional<std::string> {
    const char* p = g_get_user_special_dir(d);
    return p ? std::optional<std::string>(p) : std::nullopt;
  };
  std::optional<std::string> base;
  const std::string& d = *directory;
  if (d == "home") base = g_get_home_dir();
  else if (d == "config") base = g_get_user_config_dir();
  else if (d == "data") base = g_get_user_data_dir();
  else if (d == "cache") base = g_get_user_cache_dir();
  else if (d == "temp") base = g_get_tmp_dir();
  else if (d == "runtime") base = g_get_user_runtime_dir();
  else if (d == "app_config") base = std::string(g_get_user_config_dir()) + "/" + id;
  else if (d == "app_data") base = std::string(g_get_user_data_dir()) + "/" + id;
  else if (d == "app_cache") base = std::string(g_get_user_cache_dir()) + "/" + id;
  else if (d == "desktop") base = special(G_USER_DIRECTORY_DESKTOP);
  else if (d == "documents") base = special(G_USER_DIRECTORY_DOCUMENTS);
  else if (d == "downloads") base = special(G_USER_DIRECTORY_DOWNLOAD);
  else if (d == "music") base = special(G_USER_DIRECTORY_MUSIC);
  else if (d == "pictures") base = special(G_USER_DIRECTORY_PICTURES);
  else if (d == "videos") base = special(G_USER_DIRECTORY_VIDEOS);
  else {
    return std::unexpected(
        argument_error_text(c.invocation.command, "directory", "not a known base directory"));
  }
  if (!base) return std::unexpected(c.invocation.command + ": the directory is not set for this user");
  if (!*path || (*path)->empty()) return normal_form(*base);
  const std::string& rest = **path;
  // The result stays inside the base folder: no absolute part, no climbing out of it.
  const std::string joined = normal_form(*base + "/" + rest);
  const std::string root = normal_form(*base);
  if (rest.front() == '/' || !(joined == root || joined.starts_with(root + "/"))) {
    return std::unexpected(argument_error_text(c.invocation.command, "path", "leaves the base directory"));
  }
  return joined;
}

// ---- windows ---------------------------------------------------------------------------

Answer needs_window(const Call& c) {
  if (!c.record) return std::unexpected(std::string(kWindowClosedError));
  return nullptr;
}

#define WINDOW_OR_FAIL(c)                         \
  if (auto ok = needs_window(c); !ok) return ok; \
  GtkWindow* win = (c).record->window

json xy(int x, int y) { return json{{"x", x}, {"y", y}}; }
json wh(int w, int h) { return json{{"width", w}, {"height", h}}; }

GdkWindowState state_of(GtkWindow* win) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(win));
  return native ? gdk_window_get_state(native) : static_cast<GdkWindowState>(0);
}

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return json{{"name", model ? json(model) : json(nullptr)},
              {"position", xy(geometry.x, geometry.y)},
              {"size", wh(geometry.width, geometry.height)},
              {"work_area", {{"position", xy(work.x, work.y)}, {"size", wh(work.width, work.height)}}},
              {"scale_factor", gdk_monitor_get_scale_factor(monitor)}};
}

Answer window_list(Call& c) {
  json labels = json::array();
  for (const auto& [label, record] : c.core.windows) labels.push_back(label);
  return labels;
}

Answer window_inner_position(Call& c) {
  WINDOW_OR_FAIL(c);
  int x = 0, y = 0;
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(win))) gdk_window_get_origin(native, &x, &y);
  return xy(x, y);
}

Answer window_outer_position(Call& c) {
  WINDOW_OR_FAIL(c);
  GdkRectangle frame{};
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(win))) gdk_window_get_frame_extents(native, &frame);
  return xy(frame.x, frame.y);
}

Answer window_inner_size(Call& c) {
  WINDOW_OR_FAIL(c);
  int w = 0, h = 0;
  gtk_window_get_size(win, &w, &h);
  return wh(w, h);
}

Answer window_outer_size(Call& c) {
  WINDOW_OR_FAIL(c);
  GdkRectangle frame{};
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(win))) {
    gdk_window_get_frame_extents(native, &frame);
  } else {
    gtk_window_get_size(win, &frame.width, &frame.height);
  }
  return wh(frame.width, frame.height);
}

Answer window_scale_factor(Call& c) {
  WINDOW_OR_FAIL(c);
  return gtk_widget_get_scale_factor(GTK_WIDGET(win));
}

Answer window_current_monitor(Call& c) {
  WINDOW_OR_FAIL(c);
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(win));
  if (!native) return nullptr;
  return monitor_json(gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(win)), native));
}

Answer window_primary_monitor(Call&) { return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default())); }

Answer window_available_monitors(Call&) {
  GdkDisplay* display = gdk_display_get_default();
  json all = json::array();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  return all;
}

Answer window_monitor_from_point(Call& c) {
  TRY_ARG(x, number_argument(c, "x"));
  TRY_ARG(y, number_argument(c, "y"));
  if (!std::isfinite(*x) || !std::isfinite(*y) || std::fabs(*x) > 1e9 || std::fabs(*y) > 1e9) return nullptr;
  GdkDisplay* display = gdk_display_get_default();
  const int px = static_cast<int>(*x), py = static_cast<int>(*y);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height) return monitor_json(monitor);
  }
  return nullptr;
}

Answer window_cursor_position(Call&) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return xy(x, y);
}

Answer window_theme(Call& c) {
  WINDOW_OR_FAIL(c);
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(win));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark"));
  g_free(name);
  return std::string(dark ? "dark" : "light");
}

Answer window_title(Call& c) {
  WINDOW_OR_FAIL(c);
  const char* title = gtk_window_get_title(win);
  return std::string(title ? title : "");
}

// Activity and scene identifiers belong to other desktops' window models; a window here
// has neither.
Answer window_no_identifier(Call& c) {
  WINDOW_OR_FAIL(c);
  (void)win;
  return nullptr;
}

template <bool (*Read)(GtkWindow*)>
Answer window_flag(Call& c) {
  WINDOW_OR_FAIL(c);
  return Read(win);
}

bool flag_always_on_top(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_ABOVE; }
bool flag_closable(GtkWindow* w) { return gtk_window_get_deletable(w); }
bool flag_decorated(GtkWindow* w) { return gtk_window_get_decorated(w); }
bool flag_enabled(GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)); }
bool flag_focused(GtkWindow* w) { return gtk_window_is_active(w); }
bool flag_fullscreen(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_FULLSCREEN; }
bool flag_maximizable(GtkWindow* w) { return gtk_window_get_resizable(w); }
bool flag_maximized(GtkWindow* w) { return gtk_window_is_maximized(w); }
bool flag_minimizable(GtkWindow*) { return true; }  // every top-level window can be iconified here
bool flag_minimized(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_ICONIFIED; }
bool flag_resizable(GtkWindow* w) { return gtk_window_get_resizable(w); }
bool flag_visible(GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)); }

Answer window_toggle_maximize(Call& c) {
  WINDOW_OR_FAIL(c);
  if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
  else gtk_window_maximize(win);
  return nullptr;
}

// ---- web views -------------------------------------------------------------------------

Answer webview_list(Call& c) {
  json all = json::array();
  for (const auto& [label, record] : c.core.windows) all.push_back(json{{"label", label}, {"window", label}});
  return all;
}

Answer webview_position(Call& c) {
  WINDOW_OR_FAIL(c);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(c.record->webview), GTK_WIDGET(win), 0, 0, &x, &y);
  return xy(x, y);
}

Answer webview_size(Call& c) {
  if (auto ok = needs_window(c); !ok) return ok;
  GtkWidget* view = GTK_WIDGET(c.record->webview);
  return wh(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
}

Answer webview_toggle_devtools(Call& c) {
  if (auto ok = needs_window(c); !ok) return ok;
  WebKitWebView* view = c.record->webview;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
  else webkit_web_inspector_show(inspector);
  return nullptr;
}

using Handler = Answer (*)(Call&);

const std::unordered_map<std::string_view, Handler>& handlers() {
  static const std::unordered_map<std::string_view, Handler> table = {
      {"application.read_name", app_name},
      {"application.read_version", app_version},
      {"application.read_identifier", app_identifier},
      {"application.read_bundle_kind", app_bundle_type},
      {"application.read_framework_version", app_framework_version},
      {"application.supports_multiple_windows", app_supports_multiple_windows},
      {"application.add_listener", listen},
      {"application.remove_listener", unlisten},
      {kListenCommand, listen},
      {kUnlistenCommand, unlisten},
      {"events.send", emit_all},
      {"events.send_to", emit_one},
      {"paths.file_name_of", path_basename},
      {"paths.parent_of", path_dirname},
      {"paths.extension_of", path_extname},
      {"paths.is_absolute_path", path_is_absolute},
      {"paths.join_parts", path_join},
      {"paths.normalize_path", path_normalize},
      {"paths.resolve_path", path_resolve},
      {"paths.base_dir", path_resolve_directory},
      {"views.list", webview_list},
      {"views.read_position", webview_position},
      {"views.read_size", webview_size},
      {"views.toggle_inspector", webview_toggle_devtools},
      {"windows.list", window_list},
      {"windows.read_inner_position", window_inner_position},
      {"windows.read_outer_position", window_outer_position},
      {"windows.read_inner_size", window_inner_size},
      {"windows.read_outer_size", window_outer_size},
      {"windows.read_scale_factor", window_scale_factor},
      {"windows.read_current_monitor", window_current_monitor},
      {"windows.read_primary_monitor", window_primary_monitor},
      {"windows.list_monitors", window_available_monitors},
      {"windows.read_monitor_at", window_monitor_from_point},
      {"windows.read_cursor_position", window_cursor_position},
      {"windows.read_theme", window_theme},
      {"windows.read_title", window_title},
      {"windows.read_activity_id", window_no_identifier},
      {"windows.read_scene_id", window_no_identifier},
      {"windows.read_always_on_top", window_flag<flag_always_on_top>},
      {"windows.read_closable", window_flag<flag_closable>},
      {"windows.read_decorated", window_flag<flag_decorated>},
      {"windows.read_enabled", window_flag<flag_enabled>},
      {"windows.read_focused", window_flag<flag_focused>},
      {"windows.read_fullscreen", window_flag<flag_fullscreen>},
      {"windows.read_maximizable", window_flag<flag_maximizable>},
      {"windows.read_maximized", window_flag<flag_maximized>},
      {"windows.read_minimizable", window_flag<flag_minimizable>},
      {"windows.read_minimized", window_flag<flag_minimized>},
      {"windows.read_resizable", window_flag<flag_resizable>},
      {"windows.read_visible", window_flag<flag_visible>},
      {"windows.toggle_maximized", window_toggle_maximize},
  };
  return table;
}

// Groups this shell has no part for: their commands pass the check, then say so.
constexpr std::string_view kUnsupportedGroups[] = {"images", "menus", "trays", "handles"};

bool unsupported(std::string_view command) {
  for (const auto& builtin : acl::kBuiltinCommands) {
    for (std::string_view group : kUnsupportedGroups) {
      if (builtin.group == group && acl::qualified_command(builtin.group, builtin.command) == command) return true;
    }
  }
  return false;
}

}  // namespace

std::string not_supported_text(std::string_view command) {
  std::string text(command);
  text += ": not supported by this shell";
  return text;
}

namespace detail {
namespace {
WindowRecord* record_of(Core& core, const Window& window) {
  for (auto& [label, record] : core.windows) {
    if (Window(record->label, record->id) == window) return record.get();
  }
  return nullptr;
}
}  // namespace

bool run_builtin_command(Core& core, Invocation& call) {
  const auto& table = handlers();
  auto found = table.find(call.command);
  if (found == table.end()) {
    if (!unsupported(call.command)) return false;
    call.responder.reject(not_supported_text(call.command));
    return true;
  }
  Call c{core, call, record_of(core, call.window)};
  Answer answer = found->second(c);
  if (answer) call.responder.resolve(std::move(*answer));
  else call.responder.reject(answer.error());
  return true;
}

}  // namespace detail
}  // namespace platform::webview
