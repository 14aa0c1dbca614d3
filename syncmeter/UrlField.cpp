/*
 * A borderless window, one text line high, that paints its own stored text and clips it to its
 * client area. An address wider than the field is cut at the right edge.
 */
#include "syncmeter/UrlField.h"

#include <wx/dcclient.h>

namespace quon::syncmeter {

UrlField::UrlField(wxWindow* parent, wxWindowID id, int width)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_SYSTEM);
  // The height is the "Hg" extent plus 2 pixels.
  const wxSize size(width, GetTextExtent("Hg").y + 2);
  SetMinSize(size);
  SetSize(size);
  Bind(wxEVT_PAINT, &UrlField::OnPaint, this);
}

void UrlField::SetLabelText(const wxString& text) {
  text_ = text;
  Refresh();
}

void UrlField::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetFont(GetFont());
  dc.SetTextForeground(GetForegroundColour());
  const wxSize size = GetClientSize();
  dc.SetClippingRegion(wxPoint(0, 0), size);
  // Centred vertically: a client height of 18 and a text height of 16 give y = 1.
  dc.DrawText(text_, 0, (size.y - dc.GetTextExtent("Hg").y) / 2);
}

}  // namespace quon::syncmeter
