// Moves and presses the X server's real pointer, as a hand on a mouse would: the events reach
// the window manager and the program exactly as real ones do (through the XTEST extension).
// Used by end-to-end tests of what a press in the window does to the window itself.
//
//   sorvane-x-pointer STEP...
//     move X Y    put the pointer at the screen point (X, Y)
//     down | up   press or release the primary button
//     wait MS     let the server and the window manager act for MS milliseconds
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "sorvane-x-pointer: cannot open the display\n");
    return 2;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "sorvane-x-pointer: the display has no XTEST extension\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view step = argv[i];
    if (step == "move" && i + 2 < argc) {
      XTestFakeMotionEvent(display, -1, std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), CurrentTime);
      i += 2;
    } else if (step == "down" || step == "up") {
      XTestFakeButtonEvent(display, 1, step == "down", CurrentTime);
    } else if (step == "wait" && i + 1 < argc) {
      XSync(display, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr, "sorvane-x-pointer: unknown step %s\n", argv[i]);
      return 2;
    }
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}
