// Moves and presses the X server's real pointer and keys, as a hand on a mouse and a keyboard
// would: the events reach the window manager and the program exactly as real ones do (through
// the XTEST extension). Used by end-to-end tests of what a press in the window does to the
// window itself, and by the benchmarks that act as a writer without a web driver in the page.
//
//   sorvane-x-pointer STEP...
//     move X Y    put the pointer at the screen point (X, Y)
//     down | up   press or release the primary button
//     key CHORD   press and release a key with modifiers held: "ctrl+End", "ctrl+s", "Return"
//     type TEXT   type TEXT key by key (what the keyboard map has: letters, digits, space, ...)
//     wait MS     let the server and the window manager act for MS milliseconds
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Presses or releases the key of `symbol`; answers false when the keyboard map has none.
bool press(Display* display, KeySym symbol, bool down) {
  KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) return false;
  XTestFakeKeyEvent(display, code, down, CurrentTime);
  return true;
}

// Whether `symbol` needs Shift on its key (its key's unshifted symbol is another).
bool shifted(Display* display, KeySym symbol) {
  KeyCode code = XKeysymToKeycode(display, symbol);
  int per_code = 0;
  KeySym* symbols = XGetKeyboardMapping(display, code, 1, &per_code);
  bool shift = symbols && per_code > 0 && symbols[0] != symbol;
  if (symbols) XFree(symbols);
  return shift;
}

// The key of a name ("End", "s") or of one character of text (" " is "space").
KeySym symbol_of(std::string_view name) {
  if (name == " ") return XK_space;
  if (name == "\n") return XK_Return;
  return XStringToKeysym(std::string(name).c_str());
}

// Presses `chord` ("ctrl+shift+End": modifiers, then a key), releases it in reverse order.
bool chord(Display* display, std::string_view chord) {
  std::vector<KeySym> keys;
  for (std::size_t start = 0;;) {
    std::size_t plus = chord.find('+', start + 1);
    std::string_view part = chord.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    KeySym symbol = part == "ctrl" ? XK_Control_L : part == "shift" ? XK_Shift_L : part == "alt" ? XK_Alt_L : symbol_of(part);
    if (symbol == NoSymbol) return false;
    keys.push_back(symbol);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (KeySym key : keys)
    if (!press(display, key, true)) return false;
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) press(display, *key, false);
  return true;
}

bool type(Display* display, std::string_view text) {
  for (char c : text) {
    KeySym symbol = symbol_of(std::string_view(&c, 1));
    if (symbol == NoSymbol || XKeysymToKeycode(display, symbol) == 0) return false;
    bool shift = shifted(display, symbol);
    if (shift) press(display, XK_Shift_L, true);
    press(display, symbol, true);
    press(display, symbol, false);
    if (shift) press(display, XK_Shift_L, false);
    // One key at a time, a few milliseconds apart, as fingers type.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return true;
}

}  // namespace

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
    } else if (step == "key" && i + 1 < argc) {
      if (!chord(display, argv[++i])) {
        std::fprintf(stderr, "sorvane-x-pointer: no key for %s\n", argv[i]);
        return 2;
      }
    } else if (step == "type" && i + 1 < argc) {
      if (!type(display, argv[++i])) {
        std::fprintf(stderr, "sorvane-x-pointer: cannot type %s\n", argv[i]);
        return 2;
      }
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
