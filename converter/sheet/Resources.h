#pragma once
// Pictures the program carries inside its binary.

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace quon::sheet {

// The start-up picture (also shown in the About box); not ok when damaged.
wxBitmap SplashBitmap();
// The program icon.
wxIcon ProgramIcon();

}  // namespace quon::sheet
