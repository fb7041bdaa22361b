// Building a window: the GTK window, its one web view, the init script, the icon, the
// window events and the framework's file-drop handling.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/webview/asset_scheme.h"
#include "platform/webview/core.h"
#include "platform/webview/events.h"
#include "platform/webview/page_calls.h"

namespace platform::webview::detail {
namespace {

// Read and written without a lock, so it belongs to the event-loop thread. It may be null, which
// find_window and on_destroy both check for.
Core* the_core = nullptr;

WindowEvent event_of(WindowEventKind kind) {
  WindowEvent event;
  event.kind = kind;
  return event;
}

void emit(WindowRecord* record, const WindowEvent& event) { emit_window_event(*record, event); }

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  emit(static_cast<WindowRecord*>(data), event_of(WindowEventKind::FocusGained));
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  emit(static_cast<WindowRecord*>(data), event_of(WindowEventKind::FocusLost));
  return FALSE;
}

// GTK sends one configure event for moves and resizes alike, so each part is compared with the
// last known value. After 800x600 at 0,0, an event of 800x600 at 10,20 emits Moved alone. Handlers
// run after the record is updated.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // The resize asked for by set_inner_size has arrived, so center can go back to the size GTK
  // reports.
  if (record->requested_size && record->requested_size->width == event->width &&
      record->requested_size->height == event->height) {
    record->requested_size.reset();
  }
  if (event->width != record->last_size.width || event->height != record->last_size.height) {
    record->last_size = {event->width, event->height};
    WindowEvent resized = event_of(WindowEventKind::Resized);
    resized.size = record->last_size;
    emit(record, resized);
  }
  if (event->x != record->last_x || event->y != record->last_y) {
    record->last_x = event->x;
    record->last_y = event->y;
    WindowEvent moved = event_of(WindowEventKind::Moved);
    moved.x = event->x;
    moved.y = event->y;
    emit(record, moved);
  }
  // FALSE lets GTK's own handling of the event go on.
  return FALSE;
}

// Handlers return nothing, so they can react to the request but not veto it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  emit(static_cast<WindowRecord*>(data), event_of(WindowEventKind::CloseRequested));
  return FALSE;  // let the window go
}

// A new document in the main frame: the listeners of the page before it go with that page.
void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
  // Until the commit the old document is still in place, and a load that fails earlier leaves it
  // there with its listeners.
  if (load_event != WEBKIT_LOAD_COMMITTED) return;
  auto* record = static_cast<WindowRecord*>(data);
  drop_listeners(Window(record->label, record->id));
}

// The order matters: the id goes first, so is_open is already false when Destroyed handlers run,
// while the record itself must live until they are done.
void on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  note_window_gone(record->id);
  drop_listeners(Window(record->label, record->id));
  emit(record, event_of(WindowEventKind::Destroyed));
  Core* core = the_core;
  if (!core) return;
  auto found = core->windows.find(record->label);
  // The erase frees the record, so nothing may touch it afterwards. Comparing the pointer makes
  // sure that the entry under this label is this very window.
  if (found != core->windows.end() && found->second.get() == record) core->windows.erase(found);
  // The last window gone ends the loop.
  if (core->windows.empty() && core->loop_running) gtk_main_quit();
}

bool carries_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  // Atoms are interned, so the same name gives the same pointer and no text comparison is needed.
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, int, int, guint time, gpointer) {
  if (!carries_uri_list(context)) return FALSE;  // not files: the page decides
  // Tells the drag source that a drop would be taken as a copy; returning TRUE then claims the
  // drag before the web view's own handling.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time, gpointer) {
  if (!carries_uri_list(context)) return FALSE;
  // Only asks for the data; it arrives later in on_drag_data, which also finishes the drag.
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* selection, guint, guint time,
                  gpointer data) {
  if (!carries_uri_list(context)) return;
  // Keeps the web view's own handler from receiving the same drop.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  WindowEvent drop = event_of(WindowEventKind::FileDrop);
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      // Gives null for a URI that is not a local file, and that entry is skipped. Percent escapes
      // are decoded, so a%20b.txt becomes a b.txt.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        drop.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  // Finished before the handlers run, so the source need not wait for them. The FALSE tells it not
  // to delete its files.
  gtk_drag_finish(context, TRUE, FALSE, time);
  emit(static_cast<WindowRecord*>(data), drop);
}

}  // namespace

Core* current_core() { return the_core; }

namespace {
// Guards the list of open ids, kept apart from the core's window map so that window_exists can
// answer on any thread without the event loop.
std::mutex existing_mutex;
std::vector<std::uint64_t> existing_ids;  // few windows: a vector beats a set
}  // namespace

void note_window_open(std::uint64_t id) {
  std::lock_guard lock(existing_mutex);
  existing_ids.push_back(id);
}

void note_window_gone(std::uint64_t id) {
  std::lock_guard lock(existing_mutex);
  std::erase(existing_ids, id);
}

bool window_exists(std::uint64_t id) {
  std::lock_guard lock(existing_mutex);
  return std::find(existing_ids.begin(), existing_ids.end(), id) != existing_ids.end();
}
void set_current_core(Core* core) { the_core = core; }

// Both label and id must match. If "main" with id 1 is closed and a new "main" gets id 4, a handle
// with id 1 finds the new record here and still gets null. The pointer is good only until
// on_destroy erases the record.
WindowRecord* find_window(std::uint64_t id, std::string_view label) {
  if (!the_core) return nullptr;
  auto found = the_core->windows.find(label);
  if (found == the_core->windows.end() || found->second->id != id) return nullptr;
  return found->second.get();
}

void emit_window_event(WindowRecord& record, const WindowEvent& event) {
  // A handler may register further handlers: run the ones present now.
  auto handlers = record.handlers;
  for (auto& handler : handlers) handler(event);
}

// Works on the core's map and on GTK directly, so it must run on the event-loop thread. All
// refusals come before anything is created, so a refused call leaves no widget behind and uses up
// no id.
std::expected<Window, std::string> build_window_now(Core& core, WindowAttributes a) {
  if (a.label.empty()) return std::unexpected(std::string(kEmptyLabelError));
  if (core.windows.contains(a.label)) return std::unexpected(std::string(kLabelTakenError));
  if (a.inner_size.width <= 0 || a.inner_size.height <= 0) return std::unexpected(std::string(kInvalidSizeError));

  auto record = std::make_unique<WindowRecord>();
  record->id = core.next_window_id++;
  record->label = a.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_page_api_script(core, content);  // the page object comes before the window's own script
  if (!a.init_script.empty()) {
    // The two null lists set no address filter, so the script runs on whatever page is loaded.
    WebKitUserScript* script = webkit_user_script_new(a.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // Both properties can be set only at construction, so the content manager has to exist first.
  // The web view takes its own reference, which is why ours is dropped right after.
  auto* webview = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core.web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = GTK_WINDOW(window);
  record->webview = webview;
  gtk_window_set_title(record->window, a.title.c_str());
  gtk_window_set_default_size(record->window, a.inner_size.width, a.inner_size.height);
  // Remembered as well as given to GTK, because set_inner_size clamps its request against it.
  record->min_size = a.min_inner_size;
  if (a.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = a.min_inner_size->width;
    geometry.min_height = a.min_inner_size->height;
    gtk_window_set_geometry_hints(record->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(record->window, a.decorations);
  if (core.icon) gtk_window_set_icon(record->window, core.icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));

  // Moving the unique_ptr into the map below does not move the record, so this pointer stays good
  // for the signal handlers until on_destroy.
  WindowRecord* r = record.get();
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), r);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), r);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), r);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), r);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), r);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), r);
  // Left unconnected when the option is off, so file drags reach the page.
  if (a.drag_drop_handling) {
    g_signal_connect(webview, "drag-motion", G_CALLBACK(on_drag_motion), r);
    g_signal_connect(webview, "drag-drop", G_CALLBACK(on_drag_drop), r);
    g_signal_connect(webview, "drag-data-received", G_CALLBACK(on_drag_data), r);
  }

  Window handle(a.label, r->id);
  // Registered before loading and showing, since the events those set off may lead back to
  // find_window or window_exists.
  core.windows.emplace(a.label, std::move(record));
  note_window_open(r->id);

  if (const auto* remote = std::get_if<RemotePage>(&a.page)) {
    webkit_web_view_load_uri(webview, remote->url.c_str());
  } else {
    webkit_web_view_load_uri(webview, local_page_url(std::get<LocalPage>(a.page).path).c_str());
  }

  if (a.visible) {
    gtk_widget_show_all(window);
    if (a.maximized) gtk_window_maximize(r->window);
    if (a.focused) {
      gtk_window_present(r->window);
      gtk_widget_grab_focus(GTK_WIDGET(webview));
    }
  } else {
    // The web view is marked visible while its window stays hidden. GTK remembers the maximize
    // request for when the window is first shown; `focused` plays no part here.
    gtk_widget_show(GTK_WIDGET(webview));
    if (a.maximized) gtk_window_maximize(r->window);
  }
  return handle;
}

}  // namespace platform::webview::detail
