#pragma once
// The 160 x 160 handheld-size preview: shows a 16-bit bitmap (40-byte header
// + RGB 5-5-5 pixels) or, when empty, the window colour. Calls from other
// threads are forwarded to the window thread.

#include <wx/bitmap.h>
#include <wx/window.h>

#include <cstdint>
#include <vector>

#include "platform/dib/BitmapInfoHeader.h"

namespace quon::sheet {

class CDibPreviewCtrl : public wxWindow {
 public:
  CDibPreviewCtrl() = default;
  CDibPreviewCtrl(wxWindow* parent, wxWindowID id);
  bool Create(wxWindow* parent, wxWindowID id);

  // 0 when shown; 2 (the old image stays) for a header the control cannot
  // draw from these pixels.
  int SetImage(const quon::BitmapInfoHeader& header, std::vector<uint16_t> pixels);
  void Clear();
  bool HasImage() const { return bitmap_.IsOk(); }

 private:
  void OnPaint(wxPaintEvent& event);
  wxBitmap bitmap_;
};

}  // namespace quon::sheet
