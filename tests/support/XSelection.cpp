/*
 * Reads another program's text field from outside through X: xdotool sends Ctrl+A to the field's
 * window, and that selection becomes the PRIMARY selection. PrimarySelection opens its own display
 * connection and asks the selection's owner to convert the text to UTF8_STRING. The owner writes
 * the text into a property on a small helper window. The code polls for SelectionNotify until a
 * scaled deadline, then reads the property and deletes it. FocusedFieldTextOf looks up the main
 * window again on every call and then uses FocusedFieldText.
 */
#include "tests/support/XSelection.h"

// Before Xlib, whose macros (None, Status) would break the test headers.
#include "tests/support/WindowManager.h"
#include "tests/support/WxGuiTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/support/TimeScale.h"

namespace quon::testing::gui {

std::optional<std::string> PrimarySelection(std::chrono::milliseconds limit) {
  // The XCloseDisplay deleter closes the private connection on every return path, and the helper
  // window created on it goes with it.
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return std::nullopt;
  Display* d = display.get();
  // With no owner there is no text to ask for, so the request and the wait are skipped.
  if (XGetSelectionOwner(d, XA_PRIMARY) == None) return std::nullopt;
  // A 1x1 window that is never mapped; it exists only so the owner has somewhere to put the
  // property.
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom property = XInternAtom(d, "QUON_TEST_SELECTION", False);
  XConvertSelection(d, XA_PRIMARY, utf8, property, window, CurrentTime);
  XFlush(d);
  const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
  XEvent event{};
  for (;;) {
    // A non-blocking check with a 5 ms sleep, so the deadline is still checked while the owner is
    // slow or silent.
    if (XCheckTypedWindowEvent(d, window, SelectionNotify, &event)) break;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A property of None means the owner refused to convert to UTF-8.
  if (event.xselection.property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Passing True deletes the property once it is read. The length is counted in 32-bit units, so
  // up to 4 MiB is read.
  if (XGetWindowProperty(d, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  // For UTF8_STRING the format is 8, so count is a byte count. The data need not end in a null
  // byte.
  std::string text(reinterpret_cast<const char*>(data), count);
  XFree(data);
  return text;
}

std::optional<std::string> FocusedFieldText(unsigned long window) {
  const std::string keys =
      "xdotool windowfocus --sync " + std::to_string(window) + " key --clearmodifiers ctrl+a >/dev/null 2>&1";
  // If xdotool fails, for example because the window is gone, there is nothing to read.
  if (std::system(keys.c_str()) != 0) return std::nullopt;
  return PrimarySelection();
}

std::optional<std::string> FocusedFieldTextOf(pid_t pid) {
  const auto window = MainWindowOf(pid);
  return window ? FocusedFieldText(*window) : std::nullopt;
}

}  // namespace quon::testing::gui
