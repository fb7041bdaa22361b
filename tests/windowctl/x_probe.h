// The program's windows as the X server and the window manager see them: which top-level
// windows a process has, their inner geometry, title, window-manager state, frame and
// focus. Also starts a window manager, so that maximizing and fullscreen mean what they
// mean on a desktop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace windowctl_test {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;  // the client area, on the root window
};

struct ClientWindow {
  unsigned long id = 0;
  std::string title;  // _NET_WM_NAME, UTF-8
  Geometry geometry;
  bool maximized = false;  // both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
  bool fullscreen = false;
  bool hidden = false;  // iconified
  int frame_top = 0;    // _NET_FRAME_EXTENTS: 0 for a window without decorations
  bool active = false;  // _NET_ACTIVE_WINDOW
};

// Starts a private X server with a screen of this size, once, and points DISPLAY at it:
// a window manager keeps new windows within the screen, so the largest sizes the commands
// allow need a screen that holds them. Call before anything opens the display.
void use_screen_of(int width, int height);

class XProbe {
 public:
  XProbe();
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  // openbox on the display, once; it stays until the sandbox ends.
  void ensure_window_manager();
  // The windows the window manager lists whose _NET_WM_PID is `pid`, in list order.
  std::vector<ClientWindow> windows_of(pid_t pid);
  std::optional<ClientWindow> window(unsigned long id);
  // Asks the window manager to iconify the window.
  void iconify(unsigned long id);
  // Screen size in pixels.
  Geometry screen();

 private:
  struct Display_;
  Display_* d_;
};

// Polls `probe` until `check` holds or the time is up; the last seen value either way.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace windowctl_test

#include <thread>
template <typename Check>
bool windowctl_test::eventually(Check check, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}
