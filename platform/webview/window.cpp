/*
 * Carries out each window operation by finding the window's record on the event-loop thread and
 * calling GTK or WebKit on it there. A handle holds only a label and an id, so with_record looks
 * the record up afresh for each operation and hands it to a small lambda. The lambda's answer
 * travels back to the caller through a local variable. The open check alone skips that trip and
 * asks thread-shared state instead.
 */
#include "platform/webview/window.h"

#include <algorithm>

#include "platform/webview/core.h"
#include "platform/webview/main_thread.h"

namespace platform::webview {
namespace {

// Runs `op` with the window's record on the event-loop thread and returns its answer.
template <typename T, typename Op>
std::expected<T, std::string> with_record(std::uint64_t id, const std::string& label, Op op) {
  // Starts out as the closed error, so a lookup that finds nothing needs no branch of its own. The
  // lambda writes to this local by reference, which holds only because run_on_main returns after
  // the work is done.
  std::expected<T, std::string> answer = std::unexpected(std::string(kWindowClosedError));
  auto ran = run_on_main([&] {
    if (detail::WindowRecord* record = detail::find_window(id, label)) answer = op(*record);
  });
  // A failure to reach the loop is reported with its own error, apart from a closed window, which
  // comes back in `answer`.
  if (!ran) return std::unexpected(ran.error());
  return answer;
}

using Done = std::expected<void, std::string>;

}  // namespace

Done Window::show() const {
  return with_record<void>(id_, label_, [](detail::WindowRecord& r) -> Done {
    gtk_widget_show_all(GTK_WIDGET(r.window));
    return {};
  });
}

Done Window::hide() const {
  return with_record<void>(id_, label_, [](detail::WindowRecord& r) -> Done {
    gtk_widget_hide(GTK_WIDGET(r.window));
    return {};
  });
}

Done Window::focus() const {
  return with_record<void>(id_, label_, [](detail::WindowRecord& r) -> Done {
    gtk_window_present(r.window);
    // Presenting raises the window; the web view must also take the widget focus, so that key
    // presses reach the page.
    gtk_widget_grab_focus(GTK_WIDGET(r.webview));
    return {};
  });
}

// Success means the close was asked for, not that the window is gone: GTK delivers the delete
// event later from the loop, where on_delete and then on_destroy run.
Done Window::close() const {
  return with_record<void>(id_, label_, [](detail::WindowRecord& r) -> Done {
    // As if the user closed it: the close request is reported, then the window goes.
    gtk_window_close(r.window);
    return {};
  });
}

Done Window::maximize() const {
  return with_record<void>(id_, label_, [](detail::WindowRecord& r) -> Done {
    gtk_window_maximize(r.window);
    return {};
  });
}

Done Window::unmaximize() const {
  return with_record<void>(id_, label_, [](detail::WindowRecord& r) -> Done {
    gtk_window_unmaximize(r.window);
    return {};
  });
}

Done Window::set_fullscreen(bool on) const {
  return with_record<void>(id_, label_, [on](detail::WindowRecord& r) -> Done {
    if (on) gtk_window_fullscreen(r.window);
    else gtk_window_unfullscreen(r.window);
    return {};
  });
}

Done Window::set_inner_size(Size size) const {
  // Checked before the trip to the loop, so a bad size gives this error even when the window is
  // already closed.
  if (size.width <= 0 || size.height <= 0) return std::unexpected(std::string(kInvalidSizeError));
  return with_record<void>(id_, label_, [size](detail::WindowRecord& r) -> Done {
    gtk_window_resize(r.window, size.width, size.height);
    // GTK keeps the request within the minimum size; so does the size remembered.
    Size requested = size;
    // on_configure forgets the requested size only when GTK reports exactly that size. With a
    // minimum of 400x300, a request for 300x200 must be kept as 400x300, or it would never match
    // and center would go on using it.
    if (r.min_size) {
      requested.width = std::max(requested.width, r.min_size->width);
      requested.height = std::max(requested.height, r.min_size->height);
    }
    r.requested_size = requested;
    return {};
  });
}

Done Window::center() const {
  return with_record<void>(id_, label_, [](detail::WindowRecord& r) -> Done {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(r.window));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(r.window));
    // A window that is not realized yet has no GdkWindow to locate, so the primary monitor stands
    // in, then the first one listed.
    GdkMonitor* monitor =
        native ? gdk_display_get_monitor_at_window(display, native) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) {
      gtk_window_set_position(r.window, GTK_WIN_POS_CENTER);
      return {};
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    // A resize takes effect later, so right after set_inner_size GTK may still report the old
    // size. The pending request is used until on_configure sees it fulfilled.
    if (r.requested_size) {
      width = r.requested_size->width;
      height = r.requested_size->height;
    } else {
      gtk_window_get_size(r.window, &width, &height);
    }
    // The work area leaves out panels and may not start at zero. For an area at 0,32 of 1920x1048
    // and an 800x600 window, x is 560 and y is 32 + 224 = 256.
    gtk_window_move(r.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
  });
}

Done Window::set_decorations(bool on) const {
  return with_record<void>(id_, label_, [on](detail::WindowRecord& r) -> Done {
    gtk_window_set_decorated(r.window, on);
    return {};
  });
}

Done Window::set_title(std::string title) const {
  return with_record<void>(id_, label_, [&title](detail::WindowRecord& r) -> Done {
    gtk_window_set_title(r.window, title.c_str());
    return {};
  });
}

Done Window::navigate(std::string url) const {
  return with_record<void>(id_, label_, [&url](detail::WindowRecord& r) -> Done {
    // Only starts the load; success says nothing about whether the page arrives.
    webkit_web_view_load_uri(r.webview, url.c_str());
    return {};
  });
}

Done Window::clear_browsing_data() const {
  return with_record<void>(id_, label_, [](detail::WindowRecord& r) -> Done {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(r.webview);
    // A timespan of 0 clears data of any age. With no callback, a failure of the clearing itself
    // is not reported.
    if (data) webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
    return {};
  });
}

std::expected<std::string, std::string> Window::url() const {
  return with_record<std::string>(id_, label_, [](detail::WindowRecord& r) -> std::expected<std::string, std::string> {
    const char* uri = webkit_web_view_get_uri(r.webview);
    if (!uri) return std::unexpected(std::string("the window shows no page"));
    // Copied into a string while still on the loop thread, since WebKit owns the text and may
    // replace it at the next navigation.
    return std::string(uri);
  });
}

bool Window::is_open() const { return main_queue_open() && detail::window_exists(id_); }

std::expected<bool, std::string> Window::is_maximized() const {
  return with_record<bool>(id_, label_, [](detail::WindowRecord& r) -> std::expected<bool, std::string> {
    return gtk_window_is_maximized(r.window) != FALSE;
  });
}

std::expected<bool, std::string> Window::is_visible() const {
  return with_record<bool>(id_, label_, [](detail::WindowRecord& r) -> std::expected<bool, std::string> {
    return gtk_widget_get_visible(GTK_WIDGET(r.window)) != FALSE;
  });
}

Done Window::with_webview(std::function<void(WebKitWebView*)> work) const {
  return with_record<void>(id_, label_, [&work](detail::WindowRecord& r) -> Done {
    // Runs on the event-loop thread and holds up the loop until it returns. The pointer belongs to
    // the window and should not be kept past the call.
    work(r.webview);
    return {};
  });
}

Done Window::on_event(WindowEventHandler handler) const {
  return with_record<void>(id_, label_, [&handler](detail::WindowRecord& r) -> Done {
    // The handler is moved out of the caller's parameter only once the record is found. It hears
    // events emitted from then on, not earlier ones.
    r.handlers.push_back(std::move(handler));
    return {};
  });
}

}  // namespace platform::webview
