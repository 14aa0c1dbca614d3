#pragma once
// The current-URL field: one line of text cut at the field's right edge.
// A GTK static text would wrap a long address at its "/" and "?" and hide
// the rest on a second line the field has no room for.

#include <wx/window.h>

namespace quon::syncmeter {

class UrlField : public wxWindow {
 public:
  UrlField(wxWindow* parent, wxWindowID id, int width);

  // The text as it stands: no "&" is taken as a mnemonic.
  void SetLabelText(const wxString& text);
  wxString GetLabelText() const { return text_; }

 private:
  void OnPaint(wxPaintEvent& event);
  wxString text_;
};

}  // namespace quon::syncmeter
