#include "converter/sheet/OwnerPlacement.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace quon::sheet {

void TakeOwnerFrameSize(wxTopLevelWindow& window, const wxTopLevelWindow& owner) {
#ifdef __WXGTK__
  // The owner is on screen the whole time the dialog is, so its own record
  // was never emptied by a closing window.
  if (window.m_decorSize.top == 0) window.m_decorSize = owner.m_decorSize;
#else
  (void)window;
  (void)owner;
#endif
}

void CentreOverOwner(wxTopLevelWindow& window, wxTopLevelWindow& owner) {
  wxPoint frameOrigin = owner.ClientToScreen(wxPoint(0, 0));
#ifdef __WXGTK__
  frameOrigin -= wxPoint(owner.m_decorSize.left, owner.m_decorSize.top);
#endif
  wxRect rect = window.GetRect().CentreIn(wxRect(frameOrigin, owner.GetSize()));
  // The title bar stays on the owner's display, where the user can grab it.
  const wxRect area = wxDisplay(&owner).GetClientArea();
  rect.x = std::clamp(rect.x, area.x, std::max(area.x, area.GetRight() + 1 - rect.width));
  rect.y = std::clamp(rect.y, area.y, std::max(area.y, area.GetBottom() + 1 - rect.height));
  window.Move(rect.GetPosition());
}

}  // namespace quon::sheet
