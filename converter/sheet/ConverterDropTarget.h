#pragma once
// Files dragged from a file manager onto the sheet (and onto the pages' text
// fields, which would otherwise paste the file's address as text). GTK gives
// the file names only at the drop, so the test happens then; while the
// program is busy the drag shows the no-drop cursor.

#include <wx/dnd.h>

#include <functional>

namespace quon::sheet {

class CConverterDropTarget : public wxFileDropTarget {
 public:
  using DropHandler = std::function<bool(const wxArrayString& files)>;
  using BusyQuery = std::function<bool()>;
  CConverterDropTarget(DropHandler onDrop, BusyQuery isBusy);

  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

 private:
  DropHandler onDrop_;
  BusyQuery isBusy_;
};

}  // namespace quon::sheet
