// The views group: the web views (one per window here), and the calling window's web
// inspector.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/webview/builtin_call.h"

namespace platform::webview::detail {
namespace {

using nlohmann::json;

// With one view per window, the window's label serves as the view's label too, so both fields hold
// the same text.
Answer list(BuiltinCall& c) {
  json all = json::array();
  for (const auto& [label, record] : c.core.windows) all.push_back(json{{"label", label}, {"window", label}});
  return all;
}

Answer read_position(BuiltinCall& c) {
  auto record = calling_window(c);
  if (!record) return std::unexpected(record.error());
  int x = 0, y = 0;
  // Maps the view's top-left corner into the window's coordinates, so the result is relative to
  // the window and not to the screen. If GTK cannot translate, it stores nothing and the zeros
  // stand.
  gtk_widget_translate_coordinates(GTK_WIDGET((*record)->webview), GTK_WIDGET((*record)->window), 0, 0, &x, &y);
  return xy(x, y);
}

Answer read_size(BuiltinCall& c) {
  auto record = calling_window(c);
  if (!record) return std::unexpected(record.error());
  GtkWidget* view = GTK_WIDGET((*record)->webview);
  return wh(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
}

Answer toggle_inspector(BuiltinCall& c) {
  auto record = calling_window(c);
  if (!record) return std::unexpected(record.error());
  WebKitWebView* view = (*record)->webview;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The inspector needs the developer extras, so they are switched on before it is used. They stay
  // on after it is closed.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // The inspector has a web view of its own only while it is open, which tells which way to
  // toggle.
  if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
  else webkit_web_inspector_show(inspector);
  return nullptr;
}

constexpr BuiltinCommand kCommands[] = {
    {"views.list", list},
    {"views.read_position", read_position},
    {"views.read_size", read_size},
    {"views.toggle_inspector", toggle_inspector},
};

}  // namespace

std::span<const BuiltinCommand> views_commands() { return kCommands; }

}  // namespace platform::webview::detail
