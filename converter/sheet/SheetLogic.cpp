/*
 * Decides the button row, drops and closing without any window, reaching the application only
 * through the dispatch, message and confirm callbacks it is given.
 */
#include "converter/sheet/SheetLogic.h"

#include "converter/sheet/SheetTexts.h"

namespace quon::sheet {

std::array<ButtonPlace, 3> ButtonLayout(int clientWidth) {
  // The 40 covers the 10-pixel left margin, two 10-pixel gaps and the right margin: width 400
  // gives buttons 120 wide at x 10, 140 and 270.
  const int width = (clientWidth - 40) / 3;
  std::array<ButtonPlace, 3> places;
  int x = 10;
  for (auto& place : places) {
    place = {x, width};
    x += width + 10;
  }
  return places;
}

bool HandleDroppedFile(const std::vector<std::string>& files, bool testOnly, bool busy,
                       const FileDispatchCall& dispatch, const ShowMessage& show) {
  // A load while a conversion runs would replace the image the worker reads.
  if (busy || files.empty()) return false;
  if (files.size() >= 2) {
    if (!testOnly) show(text::kMultipleDropText, text::kMultipleDropTitle, MessageIcon::kError);
    return false;
  }
  // testOnly is passed through, so a drag hover only asks whether a page would take the file.
  if (dispatch(SplitPath(files.front()), testOnly) == 0) return true;
  if (!testOnly) show(text::kRefusedText, text::kRefusedTitle, MessageIcon::kError);
  return false;
}

bool MayClose(bool busy, const std::vector<std::function<int()>>& confirmClose) {
  if (busy) return false;
  for (const auto& confirm : confirmClose) {
    // Empty callbacks are skipped, and the first objection stops the asking.
    if (confirm && confirm() != 0) return false;
  }
  return true;
}

}  // namespace quon::sheet
