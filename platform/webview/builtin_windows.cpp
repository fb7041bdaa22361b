// The windows group: reads of the calling window's state, the monitors and the pointer,
// and the maximize toggle.
#include <gtk/gtk.h>

#include <cmath>

#include "platform/webview/arguments.h"
#include "platform/webview/builtin_call.h"

namespace platform::webview::detail {
namespace {

using nlohmann::json;

// The calling window's GTK window, or kWindowClosedError.
std::expected<GtkWindow*, std::string> gtk_window_of(const BuiltinCall& c) {
  // The window readers below go through here, so a call from a window that has gone ends in the
  // same error before GTK is touched.
  auto record = calling_window(c);
  if (!record) return std::unexpected(record.error());
  return (*record)->window;
}

// A window has no GdkWindow until it is realized; the zero state then makes each flag test false.
GdkWindowState state_of(GtkWindow* win) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(win));
  return native ? gdk_window_get_state(native) : static_cast<GdkWindowState>(0);
}

// Null in, null out, so callers can pass on GDK's result without checking it. The work area is the
// part of the monitor left free by panels and docks, and the name is null when the model is
// unknown.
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

Answer list(BuiltinCall& c) {
  json labels = json::array();
  for (const auto& [label, record] : c.core.windows) labels.push_back(label);
  return labels;
}

Answer read_inner_position(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  int x = 0, y = 0;
  // Gives the content's origin in screen coordinates; an unrealized window answers 0, 0.
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(*win))) gdk_window_get_origin(native, &x, &y);
  return xy(x, y);
}

Answer read_outer_position(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  GdkRectangle frame{};
  // The frame extents include the window manager's title bar and borders, which is how this
  // differs from the inner position.
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(*win))) gdk_window_get_frame_extents(native, &frame);
  return xy(frame.x, frame.y);
}

Answer read_inner_size(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  int w = 0, h = 0;
  // This size leaves out the window manager's decorations and needs no realized window.
  gtk_window_get_size(*win, &w, &h);
  return wh(w, h);
}

Answer read_outer_size(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  GdkRectangle frame{};
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(*win))) {
    gdk_window_get_frame_extents(native, &frame);
  } else {
    // Without a native window there is no frame to measure, so the outer size falls back to the
    // inner one.
    gtk_window_get_size(*win, &frame.width, &frame.height);
  }
  return wh(frame.width, frame.height);
}

Answer read_scale_factor(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  return gtk_widget_get_scale_factor(GTK_WIDGET(*win));
}

Answer read_current_monitor(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(*win));
  // An unrealized window is on no monitor yet, so the answer is null and not an error.
  if (!native) return nullptr;
  return monitor_json(gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(*win)), native));
}

Answer read_primary_monitor(BuiltinCall&) {
  // GDK may know of no primary monitor; monitor_json turns that into null.
  return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
}

Answer list_monitors(BuiltinCall&) {
  GdkDisplay* display = gdk_display_get_default();
  json all = json::array();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  return all;
}

Answer read_monitor_at(BuiltinCall& c) {
  auto x = read_number(c.invocation, "x");
  if (!x) return std::unexpected(x.error());
  auto y = read_number(c.invocation, "y");
  if (!y) return std::unexpected(y.error());
  // Converting NaN or a number outside int's range to int is undefined, so such values are sorted
  // out before the casts below. The limit of 1e9 fits in a 32-bit int, whose largest value is
  // 2147483647. A point this far out is treated like one on no monitor: the answer is null.
  if (!std::isfinite(*x) || !std::isfinite(*y) || std::fabs(*x) > 1e9 || std::fabs(*y) > 1e9) return nullptr;
  GdkDisplay* display = gdk_display_get_default();
  // The casts cut towards zero, so 10.9 becomes 10 and -0.5 becomes 0.
  const int px = static_cast<int>(*x), py = static_cast<int>(*y);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    // The left and top edges belong to the monitor, the right and bottom ones do not, so
    // neighbours never both claim a point. With a 1920 wide monitor at x 0 and another at x 1920,
    // x 1919 is on the first and x 1920 on the second. Where monitors overlap, as when mirrored,
    // the first in GDK's order wins.
    if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height) return monitor_json(monitor);
  }
  return nullptr;
}

Answer read_cursor_position(BuiltinCall&) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A seat may be absent or have no pointer, which gives null, so a page can tell it from a
  // pointer at 0, 0.
  if (!pointer) return nullptr;
  int x = 0, y = 0;
  // The null argument skips the screen, which is not reported.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return xy(x, y);
}

Answer read_theme(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(*win));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // g_object_get hands back a copy of the theme name, to be freed here, and its argument list has
  // to end with a null pointer.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // Either sign is enough: the application's preference for dark, or a theme name such as
  // "Adwaita-dark". The name is tested for null first, and must be read before it is freed below.
  bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark"));
  g_free(name);
  return std::string(dark ? "dark" : "light");
}

Answer read_title(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  const char* title = gtk_window_get_title(*win);
  // GTK gives null for a window without a title, and a std::string must not be built from null.
  return std::string(title ? title : "");
}

// Activity and scene identifiers belong to other desktops' window models; a window here
// has neither.
Answer no_identifier(BuiltinCall& c) {
  // The window is still looked up, so a closed one gives the usual error and null keeps meaning
  // "has no identifier".
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  return nullptr;
}

Answer read_activity_id(BuiltinCall& c) { return no_identifier(c); }
Answer read_scene_id(BuiltinCall& c) { return no_identifier(c); }

// One yes-or-no fact of the calling window.
Answer read_flag(const BuiltinCall& c, bool (*read)(GtkWindow*)) {
  // The check for a closed window is done once here, so the small functions below can count on a
  // valid window.
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  return read(*win);
}

// The mask leaves either zero or the flag's bit, and the conversion to bool makes any bit true. An
// unrealized window gives false, as state_of then returns zero.
bool always_on_top(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_ABOVE; }
bool closable(GtkWindow* w) { return gtk_window_get_deletable(w); }
bool decorated(GtkWindow* w) { return gtk_window_get_decorated(w); }
bool enabled(GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)); }
bool focused(GtkWindow* w) { return gtk_window_is_active(w); }
bool fullscreen(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_FULLSCREEN; }
bool maximized(GtkWindow* w) { return gtk_window_is_maximized(w); }
bool minimizable(GtkWindow*) { return true; }  // every top-level window can be iconified here
bool minimized(GtkWindow* w) { return state_of(w) & GDK_WINDOW_STATE_ICONIFIED; }
bool resizable(GtkWindow* w) { return gtk_window_get_resizable(w); }
// This is the widget's own flag: a window that is minimized or covered by others still counts as
// visible.
bool visible(GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)); }

Answer read_always_on_top(BuiltinCall& c) { return read_flag(c, always_on_top); }
Answer read_closable(BuiltinCall& c) { return read_flag(c, closable); }
Answer read_decorated(BuiltinCall& c) { return read_flag(c, decorated); }
Answer read_enabled(BuiltinCall& c) { return read_flag(c, enabled); }
Answer read_focused(BuiltinCall& c) { return read_flag(c, focused); }
Answer read_fullscreen(BuiltinCall& c) { return read_flag(c, fullscreen); }
// A window that can be resized can be maximized.
Answer read_maximizable(BuiltinCall& c) { return read_flag(c, resizable); }
Answer read_maximized(BuiltinCall& c) { return read_flag(c, maximized); }
Answer read_minimizable(BuiltinCall& c) { return read_flag(c, minimizable); }
Answer read_minimized(BuiltinCall& c) { return read_flag(c, minimized); }
Answer read_resizable(BuiltinCall& c) { return read_flag(c, resizable); }
Answer read_visible(BuiltinCall& c) { return read_flag(c, visible); }

Answer toggle_maximized(BuiltinCall& c) {
  auto win = gtk_window_of(c);
  if (!win) return std::unexpected(win.error());
  // GTK only asks the window manager for the change, which may come later or be refused. A
  // read_maximized sent straight after this answer can therefore still give the old state.
  if (gtk_window_is_maximized(*win)) gtk_window_unmaximize(*win);
  else gtk_window_maximize(*win);
  return nullptr;
}

// A new command needs its line here to be found; read_maximizable has no test of its own and uses
// the one for resizable.
constexpr BuiltinCommand kCommands[] = {
    {"windows.list", list},
    {"windows.read_inner_position", read_inner_position},
    {"windows.read_outer_position", read_outer_position},
    {"windows.read_inner_size", read_inner_size},
    {"windows.read_outer_size", read_outer_size},
    {"windows.read_scale_factor", read_scale_factor},
    {"windows.read_current_monitor", read_current_monitor},
    {"windows.read_primary_monitor", read_primary_monitor},
    {"windows.list_monitors", list_monitors},
    {"windows.read_monitor_at", read_monitor_at},
    {"windows.read_cursor_position", read_cursor_position},
    {"windows.read_theme", read_theme},
    {"windows.read_title", read_title},
    {"windows.read_activity_id", read_activity_id},
    {"windows.read_scene_id", read_scene_id},
    {"windows.read_always_on_top", read_always_on_top},
    {"windows.read_closable", read_closable},
    {"windows.read_decorated", read_decorated},
    {"windows.read_enabled", read_enabled},
    {"windows.read_focused", read_focused},
    {"windows.read_fullscreen", read_fullscreen},
    {"windows.read_maximizable", read_maximizable},
    {"windows.read_maximized", read_maximized},
    {"windows.read_minimizable", read_minimizable},
    {"windows.read_minimized", read_minimized},
    {"windows.read_resizable", read_resizable},
    {"windows.read_visible", read_visible},
    {"windows.toggle_maximized", toggle_maximized},
};

}  // namespace

// Taken once, when the shared handler map is built.
std::span<const BuiltinCommand> windows_commands() { return kCommands; }

}  // namespace platform::webview::detail
