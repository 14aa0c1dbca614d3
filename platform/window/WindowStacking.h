#pragma once
// Keeping a window of one program above a window of another on X11, where
// the window manager stacks separate programs' windows as it likes: the
// program that owns the lower window passes its id, the other program marks
// its own window as belonging to it (a transient-for hint), and the manager
// then keeps it above that window from its first appearance on. On a display
// that is not X11 there are no such ids and both calls do nothing. GUI thread
// only.

#include <cstdint>

class wxTopLevelWindow;

namespace quon::window {

// The X window id of `window` once it exists natively; 0 before that and on
// a display that is not X11.
std::uint64_t X11WindowId(wxTopLevelWindow& window);

// Marks `window` as belonging to the other program's X window `owner`, before
// `window` is shown. False (and nothing changed) for owner 0, a display that
// is not X11, or an owner that no longer exists.
bool KeepAboveForeignWindow(wxTopLevelWindow& window, std::uint64_t owner);

}  // namespace quon::window
