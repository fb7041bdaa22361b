// Windows: what a window is built from, the events it reports, and the handle through
// which any thread works with it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace platform::webview {

inline constexpr std::string_view kWindowClosedError = "the window is closed";
inline constexpr std::string_view kInvalidSizeError = "window size must be positive";

// A page on the web, loaded by its address.
struct RemotePage {
  std::string url;
};
// A built-in page of the application, by its path ("/index.html").
struct LocalPage {
  std::string path;
};

struct Size {
  int width = 0, height = 0;  // logical pixels
};

struct WindowAttributes {
  std::string label;  // names the window and its web view; at most one window per label
  std::variant<RemotePage, LocalPage> page = LocalPage{"/index.html"};
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool maximized = false;  // maximize right after the window is shown
  bool visible = true;
  bool focused = true;  // the window is presented and its web view takes the focus
  bool decorations = true;
  // When on, files dragged onto the web view are taken by the framework and reported as
  // a FileDrop event instead of reaching the page.
  bool drag_drop_handling = true;
  // Runs in the top frame of every page the window loads, before the page's scripts.
  std::string init_script;
};

enum class WindowEventKind { FocusGained, FocusLost, Resized, Moved, CloseRequested, Destroyed, FileDrop };

struct WindowEvent {
  WindowEventKind kind{};
  Size size;                       // Resized
  int x = 0, y = 0;                // Moved
  std::vector<std::string> paths;  // FileDrop
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

// A small value naming one window. Any thread may use it: on the event-loop thread an
// operation runs at once; from another thread it runs on the event loop, in order, and
// the caller waits for the answer. A handle never reaches a later window that happens to
// reuse the label.
class Window {
 public:
  Window(std::string label, std::uint64_t id) : label_(std::move(label)), id_(id) {}

  const std::string& label() const { return label_; }
  // Each window holds exactly one web view, under the window's label.
  const std::string& webview_label() const { return label_; }

  std::expected<void, std::string> show() const;
  std::expected<void, std::string> hide() const;
  std::expected<void, std::string> focus() const;
  std::expected<void, std::string> close() const;
  std::expected<void, std::string> maximize() const;
  std::expected<void, std::string> unmaximize() const;
  std::expected<void, std::string> set_fullscreen(bool on) const;
  std::expected<void, std::string> set_inner_size(Size size) const;
  std::expected<void, std::string> center() const;
  std::expected<void, std::string> set_decorations(bool on) const;
  std::expected<void, std::string> set_title(std::string title) const;
  std::expected<void, std::string> navigate(std::string url) const;
  // Every kind of website data of the web view's session; runs on without being awaited.
  std::expected<void, std::string> clear_browsing_data() const;
  // The address the web view shows now; an error when it shows none.
  std::expected<std::string, std::string> url() const;
  // Whether the window still exists and the event loop still takes requests. Answers at
  // once on any thread, without waiting on the loop.
  bool is_open() const;
  std::expected<bool, std::string> is_maximized() const;
  std::expected<bool, std::string> is_visible() const;
  std::expected<void, std::string> with_webview(std::function<void(WebKitWebView*)> work) const;
  // The handler runs on the event-loop thread for every event of this window.
  std::expected<void, std::string> on_event(WindowEventHandler handler) const;

  bool operator==(const Window& other) const { return id_ == other.id_; }

 private:
  std::string label_;
  std::uint64_t id_;
};

}  // namespace platform::webview
