/*
 * Shows the copy cursor or the no-drop cursor during a drag according to the busy query, and hands
 * the dropped file names to the drop handler, whose answer becomes the drop's result.
 */
#include "converter/sheet/ConverterDropTarget.h"

namespace quon::sheet {

CConverterDropTarget::CConverterDropTarget(DropHandler onDrop, BusyQuery isBusy)
    : onDrop_(std::move(onDrop)), isBusy_(std::move(isBusy)) {}

wxDragResult CConverterDropTarget::OnEnter(wxCoord, wxCoord, wxDragResult) {
  return isBusy_() ? wxDragNone : wxDragCopy;
}

wxDragResult CConverterDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult) {
  return isBusy_() ? wxDragNone : wxDragCopy;
}

bool CConverterDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
  return onDrop_(files);
}

}  // namespace quon::sheet
