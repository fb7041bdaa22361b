// The framework's process-wide core, shared by the application, its handles and its
// windows. Internal to platform/webview.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/context/context.h"
#include "platform/webview/application.h"
#include "platform/webview/invoke.h"
#include "platform/webview/window.h"

namespace platform::webview::detail {

// One open window. Lives on the event-loop thread, from its build until "destroy".
struct WindowRecord {
  std::uint64_t id = 0;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  std::vector<WindowEventHandler> handlers;
  Size last_size{};
  int last_x = -1, last_y = -1;
  std::optional<Size> min_size;
  // The inner size last asked for, until a configure event shows it. The window system
  // applies a resize later, so a centring right after it must use this, not the size
  // the window still has.
  std::optional<Size> requested_size;
};

// Made only by make_main_bound (main_thread.h): handles on any thread share it, and it ends
// on the event-loop thread with the icon it owns.
struct Core {
  Core() = default;
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  AppContext context;
  InvokeHandler invoke;
  SetupHook setup;
  GdkPixbuf* icon = nullptr;  // the default window icon, or none; owned
  WebKitWebContext* web_context = nullptr;
  // Shown only to the page object, which sends it with every call whose arguments are the
  // request body (made afresh for each process).
  std::string body_key;

  // Event-loop thread only.
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows;
  std::uint64_t next_window_id = 1;
  bool loop_running = false;
  int exit_code = 0;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;
};

// The core of the running application, or null (event-loop thread only).
Core* current_core();
void set_current_core(Core* core);

// The window with this label and id (event-loop thread only), or null.
WindowRecord* find_window(std::uint64_t id, std::string_view label);

// Builds the GTK window and its web view (event-loop thread only).
std::expected<Window, std::string> build_window_now(Core& core, WindowAttributes attributes);

void emit_window_event(WindowRecord& record, const WindowEvent& event);

// The ids of the windows that exist, kept beside the event-loop thread's records so that
// any thread can learn whether a window is still there without waiting on the loop.
void note_window_open(std::uint64_t id);
void note_window_gone(std::uint64_t id);
bool window_exists(std::uint64_t id);

}  // namespace platform::webview::detail
