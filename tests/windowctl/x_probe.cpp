/*
 * Asks the X server about windows through Xlib and turns the raw replies into ClientWindow values.
 * The order of calls matters: use_screen_of sets DISPLAY, the XProbe constructor connects to
 * whatever DISPLAY names, and ensure_window_manager brings up the manager that publishes the
 * client list and state properties. Property reads go through two helpers that give an empty
 * result when a property is absent or has another format, so callers test for emptiness instead of
 * handling errors.
 */
#include "tests/windowctl/x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/child_process.h"

namespace windowctl_test {

struct XProbe::Display_ {
  ::Display* display = nullptr;
};

namespace {

Atom atom(::Display* d, const char* name) { return XInternAtom(d, name, False); }

// The items of a 32-bit property (CARDINAL, WINDOW, ATOM), as unsigned longs.
std::vector<unsigned long> longs(::Display* d, Window w, const char* name) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, atom(d, name), 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (format == 32) {
      // Xlib hands back format 32 items as C longs, even where a long is 64 bits, so stepping
      // through the data as 32-bit integers would misread it.
      auto* items = reinterpret_cast<unsigned long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

std::string utf8_property(::Display* d, Window w, const char* name) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // The length counts 32-bit units, so 4096 reads at most 16384 bytes of text.
  if (XGetWindowProperty(d, w, atom(d, name), 0, 4096, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return out;
}

// Xlib's default handler ends the process on a protocol error such as BadWindow. With this one the
// failing call just reports failure. The handler applies to the whole process, not to one
// connection.
int ignore_errors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

void use_screen_of(int width, int height) {
  // Later calls return at once, even with another size: the first screen stays.
  static bool started = false;
  if (started) return;
  started = true;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(pipe_fds[1]);
  // Xvfb picks a free display number and writes it with a newline to the descriptor, so the read
  // loop below also waits for the server to come up.
  if (!test_support::start_daemon({"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"})) {
    std::abort();
  }
  ::close(pipe_fds[1]);
  std::string number;
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_fds[0]);
  if (number.empty()) std::abort();
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

XProbe::XProbe() : d_(new Display_) {
  d_->display = XOpenDisplay(nullptr);
  if (!d_->display) std::abort();
  XSetErrorHandler(ignore_errors);  // windows come and go while they are read
}

XProbe::~XProbe() {
  XCloseDisplay(d_->display);
  delete d_;
}

void XProbe::ensure_window_manager() {
  ::Display* d = d_->display;
  if (!longs(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty()) return;
  if (!test_support::start_daemon({"openbox", "--sm-disable"})) std::abort();
  eventually([&] { return !longs(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty(); });
}

std::optional<ClientWindow> XProbe::window(unsigned long id) {
  ::Display* d = d_->display;
  XSync(d, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, id, &attributes)) return std::nullopt;
  ClientWindow c;
  c.id = id;
  c.title = utf8_property(d, id, "_NET_WM_NAME");
  Window child;
  // Under a window manager the parent is often a frame, and the attributes' x and y are relative
  // to it. Translating the client's own 0,0 gives root coordinates.
  XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &c.geometry.x, &c.geometry.y, &child);
  c.geometry.width = attributes.width;
  c.geometry.height = attributes.height;
  bool vert = false, horz = false;
  for (unsigned long a : longs(d, id, "_NET_WM_STATE")) {
    if (a == atom(d, "_NET_WM_STATE_MAXIMIZED_VERT")) vert = true;
    if (a == atom(d, "_NET_WM_STATE_MAXIMIZED_HORZ")) horz = true;
    if (a == atom(d, "_NET_WM_STATE_FULLSCREEN")) c.fullscreen = true;
    if (a == atom(d, "_NET_WM_STATE_HIDDEN")) c.hidden = true;
  }
  c.maximized = vert && horz;
  // The extents come as left, right, top, bottom: 1, 1, 22, 5 gives a frame_top of 22.
  if (auto frame = longs(d, id, "_NET_FRAME_EXTENTS"); frame.size() == 4) c.frame_top = static_cast<int>(frame[2]);
  auto active = longs(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
  c.active = !active.empty() && active[0] == id;
  return c;
}

std::vector<ClientWindow> XProbe::windows_of(pid_t pid) {
  ::Display* d = d_->display;
  XSync(d, False);
  std::vector<ClientWindow> found;
  for (unsigned long id : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST")) {
    auto owner = longs(d, id, "_NET_WM_PID");
    if (owner.empty() || static_cast<pid_t>(owner[0]) != pid) continue;
    // A window can vanish after the list was read; it is then left out.
    if (auto c = window(id)) found.push_back(*c);
  }
  return found;
}

void XProbe::iconify(unsigned long id) {
  ::Display* d = d_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = atom(d, "WM_CHANGE_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = IconicState;
  // The request goes to the root window with these masks so that the window manager receives it.
  // Nothing waits for the result, so callers have to poll for hidden.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(d);
}

Geometry XProbe::screen() {
  ::Display* d = d_->display;
  return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

}  // namespace windowctl_test
