// Pointer clicks through the X server's test extension: what a person's mouse does. Kept
// apart so that no X header meets the test framework's (X defines None and Bool).
#pragma once

namespace panel_test {

class Pointer {
 public:
  Pointer();  // on $DISPLAY
  ~Pointer();
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  // The display is open and has the test extension.
  bool usable() const;
  // Moves the pointer to (x, y) on the screen and clicks the first button there.
  void click(int x, int y);

 private:
  void* display_;
};

}  // namespace panel_test
