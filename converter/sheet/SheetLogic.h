#pragma once
// Display-free decisions of the main sheet: button layout, dropped files and
// closing.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "converter/sheet/FileTarget.h"

namespace quon::sheet {

struct ButtonPlace {
  int x = 0;
  int width = 0;
};

// Open, Save and Exit in one row under the pages: each (W - 40) / 3 wide,
// the first at x = 10, 10 pixels apart.
std::array<ButtonPlace, 3> ButtonLayout(int clientWidth);

enum class MessageIcon { kError, kInformation };
using ShowMessage =
    std::function<void(const std::string& text, const std::string& title, MessageIcon icon)>;

// A drop (or, with testOnly, a drag passing over). True when the file was
// taken. Several files and refused files get a box unless testOnly; nothing
// at all happens while the program is busy.
bool HandleDroppedFile(const std::vector<std::string>& files, bool testOnly, bool busy,
                       const FileDispatchCall& dispatch, const ShowMessage& show);

// Whether the sheet may close: never while busy; else every page is asked in
// order (image, video, URL) and any objection (nonzero) keeps it open.
bool MayClose(bool busy, const std::vector<std::function<int()>>& confirmClose);

}  // namespace quon::sheet
