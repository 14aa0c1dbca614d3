/*
 * Builds the trees' image list by decoding the embedded PNG strip and cutting it into
 * kUrlIconCount square bitmaps, left to right.
 */
#include "converter/channels/ui/UrlTreeImages.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include <cstddef>

#include "converter/channels/UrlTreePlan.h"

extern const unsigned char quon_url_tree_icons_png[];
extern const std::size_t quon_url_tree_icons_png_size;

namespace quon::channels::ui {

std::unique_ptr<wxImageList> MakeUrlTreeImages() {
  constexpr int kSide = 16;
  auto images = std::make_unique<wxImageList>(kSide, kSide, true, kUrlIconCount);
  // The strip is decoded as PNG, so the PNG handler is added here unless it is already registered.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage strip = wxBitmap::NewFromPNGData(quon_url_tree_icons_png, quon_url_tree_icons_png_size).ConvertToImage();
  // A strip that is too short or too narrow is replaced, so the list still gets exactly
  // kUrlIconCount images and the trees' image indexes stay valid.
  if (!strip.IsOk() || strip.GetWidth() < kSide * kUrlIconCount || strip.GetHeight() < kSide) {
    strip = wxImage(kSide * kUrlIconCount, kSide);  // damaged: blank icons rather than none
  }
  strip.SetMaskColour(255, 255, 255);
  // Icon i starts at x = 16 i; for example, i = 2 takes columns 32 to 47.
  for (int i = 0; i < kUrlIconCount; ++i) {
    images->Add(wxBitmap(strip.GetSubImage(wxRect(i * kSide, 0, kSide, kSide))));
  }
  return images;
}

}  // namespace quon::channels::ui
