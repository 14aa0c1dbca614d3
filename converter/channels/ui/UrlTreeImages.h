#pragma once
// The five 16 x 16 icons of the page's trees, cut from the 80 x 16 strip the
// program carries, white being transparent.

#include <memory>

class wxImageList;

namespace quon::channels::ui {

std::unique_ptr<wxImageList> MakeUrlTreeImages();

}  // namespace quon::channels::ui
