/*
 * Sends a pointer move and a press of button 1 through XTest, over one X connection held for the
 * object's lifetime. click() needs usable() to have returned true.
 */
#include "tests/panel/pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace panel_test {

Pointer::Pointer() : display_(XOpenDisplay(nullptr)) {}

Pointer::~Pointer() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool Pointer::usable() const {
  int event, error, major, minor;
  return display_ != nullptr && XTestQueryExtension(static_cast<Display*>(display_), &event, &error, &major, &minor);
}

void Pointer::click(int x, int y) {
  auto* d = static_cast<Display*>(display_);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  // Pushes the move out of Xlib's buffer; otherwise it would leave together with the press, after
  // the pause.
  XSync(d, False);
  // A moment over the button first, as a hand would rest there.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

}  // namespace panel_test
