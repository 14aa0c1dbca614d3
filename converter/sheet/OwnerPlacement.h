#pragma once
// Opening a dialog centred over its owner on wxGTK under a window manager,
// on every opening of a session, not only the first.
//
// wx keeps one record of the window manager's frame size, shared by all
// windows with a title bar, and takes into it whatever a window is told. A
// dialog that closes is told "no frame" (the manager sets its frame extents
// to 0 on unmapping it), so the next dialog starts with none: wx then holds
// back its first show until the manager answers, realizes it at 2x1 and maps
// it where it was realized, (0, 0), losing the position asked before; and the
// owner's own position, from then on worked out with the empty record, is
// read a frame's width and title bar's height away from where it is.

class wxTopLevelWindow;

namespace quon::sheet {

// Before `window` is sized: when wx knows no frame size for it, the owner's,
// which the manager gives every titled window of the program alike. With it
// the window is shown at once, where it was asked, its outer size including
// the frame. Does nothing where there is no frame to know (no manager).
void TakeOwnerFrameSize(wxTopLevelWindow& window, const wxTopLevelWindow& owner);

// After `window` is sized, before it is shown: moves it centred over the
// owner's frame as the X server has it, kept within the owner's display.
void CentreOverOwner(wxTopLevelWindow& window, wxTopLevelWindow& owner);

}  // namespace quon::sheet
