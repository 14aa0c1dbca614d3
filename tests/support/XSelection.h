#pragma once
// What another program's text field holds, read from outside as X clients
// read it: a field whose text is selected (Ctrl+A) owns the PRIMARY
// selection, and any client may ask for it. Build XSelection.cpp with the
// test and link X11::X11.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace quon::testing::gui {

// The PRIMARY selection as UTF-8 text, or nothing when no client owns it or
// its owner does not answer within the scaled limit.
std::optional<std::string> PrimarySelection(std::chrono::milliseconds limit = std::chrono::seconds(2));

// The text of the field that has the keyboard focus in the X window
// `window` (another program's), once Ctrl+A there has selected it whole;
// nothing when no text came.
std::optional<std::string> FocusedFieldText(unsigned long window);
// The same in the main window of the program `pid`, looked up anew (the
// first window of that title a program maps may be gone a moment later).
std::optional<std::string> FocusedFieldTextOf(pid_t pid);

}  // namespace quon::testing::gui
