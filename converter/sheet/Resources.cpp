/*
 * Decodes PNG data embedded in the binary into a bitmap and an icon, registering wx's PNG handler
 * the first time it is needed.
 */
#include "converter/sheet/Resources.h"

#include <wx/image.h>

#include <cstddef>

extern const unsigned char quon_splash_png[];
extern const std::size_t quon_splash_png_size;
extern const unsigned char quon_icon_png[];
extern const std::size_t quon_icon_png_size;

namespace quon::sheet {
namespace {

wxBitmap FromPng(const unsigned char* data, std::size_t size) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  return wxBitmap::NewFromPNGData(data, size);
}

}  // namespace

wxBitmap SplashBitmap() { return FromPng(quon_splash_png, quon_splash_png_size); }

wxIcon ProgramIcon() {
  wxIcon icon;
  const wxBitmap bitmap = FromPng(quon_icon_png, quon_icon_png_size);
  // A failed decode leaves the icon default-constructed, which is not ok.
  if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
  return icon;
}

}  // namespace quon::sheet
