/*
 * Draws the preview in a fixed 160 x 160 window. SetImage turns a header and its pixels into the
 * wxBitmap kept in bitmap_, and Clear empties it. OnPaint fills the square with the window colour
 * and draws bitmap_ over it when it holds an image. Both SetImage and Clear repost themselves with
 * CallAfter when called off the main thread, so bitmap_ is only changed on the window thread.
 */
#include "converter/sheet/DibPreviewCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/thread.h>

#include <cstring>

#include "converter/sheet/DibPixels.h"

namespace quon::sheet {

CDibPreviewCtrl::CDibPreviewCtrl(wxWindow* parent, wxWindowID id) { Create(parent, id); }

bool CDibPreviewCtrl::Create(wxWindow* parent, wxWindowID id) {
  // Set before the window is created: with this style wx does no background erase, and OnPaint
  // paints every pixel itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)) return false;
  SetClientSize(kPreviewSide, kPreviewSide);
  SetMinClientSize(wxSize(kPreviewSide, kPreviewSide));
  SetMaxClientSize(wxSize(kPreviewSide, kPreviewSide));
  Bind(wxEVT_PAINT, &CDibPreviewCtrl::OnPaint, this);
  return true;
}

int CDibPreviewCtrl::SetImage(const quon::BitmapInfoHeader& header, std::vector<uint16_t> pixels) {
  if (!wxIsMainThread()) {
    // The pixels are moved into the lambda. This call returns 0 even if the later call refuses the
    // header.
    CallAfter([this, header, pixels = std::move(pixels)]() mutable {
      SetImage(header, std::move(pixels));
    });
    return 0;
  }
  std::vector<uint8_t> rgb = DibToRgb(header, pixels);
  // Refused: bitmap_ keeps the previous image.
  if (rgb.empty()) return 2;
  wxImage image(header.biWidth, header.biHeight, false);
  // DibToRgb's layout, width * height * 3 bytes with the top row first, is wxImage's RGB buffer
  // layout, so one copy fills it.
  std::memcpy(image.GetData(), rgb.data(), rgb.size());
  bitmap_ = wxBitmap(image);
  Refresh();
  Update();
  return 0;
}

void CDibPreviewCtrl::Clear() {
  if (!wxIsMainThread()) {
    CallAfter([this] { Clear(); });
    return;
  }
  bitmap_ = wxBitmap();
  Refresh();
  Update();
}

void CDibPreviewCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  dc.SetBrush(wxBrush(window));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(0, 0, kPreviewSide, kPreviewSide);
  if (bitmap_.IsOk()) dc.DrawBitmap(bitmap_, 0, 0, false);
}

}  // namespace quon::sheet
