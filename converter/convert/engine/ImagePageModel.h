#pragma once
// Display-free rules of the "Convert Image" page: the saved control word,
// the checks before a save, the image name, preview scrolling and the open
// dialog's filters. The rules every page shares are in the sheet's
// PageRules.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/convert/engine/ImageUi.h"

namespace quon::convert {

// The page's radio groups: Color Mode and Compression Mode.
inline constexpr int kColourModeCount = 5;
inline constexpr int kCompressionCount = 3;

// Bits of "Saved Image controls": 0-2 colour index, 3-4 compression index,
// 5 Preview, 6 Auto Install.
struct ImageControls {
  int colourIndex = 2;       // 16 Gray
  int compressionIndex = 1;  // Standard Compression
  bool preview = true;
  bool autoInstall = false;
};

uint32_t PackImageControls(const ImageControls& controls);
// A field outside its radio group falls back to its default.
ImageControls UnpackImageControls(uint32_t word);

// Radio index to the engine's numbers.
int ColourModeFromIndex(int colourIndex);         // 0,1,2,3,4 -> 0,1,2,3,5; else 1
int CompressionFromIndex(int compressionIndex);   // 1 -> 1, 2 -> 2, else 0

// The box OnSave shows before any file dialog, or nullopt when the name and
// note may be saved. The note is counted in Windows-1252 bytes without CRs.
struct PageMessage {
  std::string text;
  std::string title;
  ImageIcon icon = ImageIcon::kError;
};
inline constexpr std::size_t kMaxNoteBytes = 4000;
std::optional<PageMessage> CheckBeforeSave(const std::string& imageName, const std::string& note);

std::string RemoveCarriageReturns(std::string_view text);

// Characters the image name field holds: the database keeps 31 bytes of its
// name.
inline constexpr std::size_t kImageNameMaxChars = 31;
// The title cut to whole characters that the name field holds.
std::string FitImageName(std::string_view title);

// Preview scrolling over a side of `size` pixels with a 160-pixel window.
enum class ScrollAction { kLineUp, kLineDown, kPageUp, kPageDown, kThumb, kIgnored };
inline constexpr int kPreviewWindow = 160;
inline int ScrollMax(int size) { return size > kPreviewWindow ? size - kPreviewWindow : 0; }
// New offset for an action from `offset`; thumbPos only for kThumb.
int ScrollStep(ScrollAction action, int offset, int size, int thumbPos);

// Open dialog filters, "description|patterns|..." with patterns that also
// match upper-case names (GTK's patterns are case-sensitive).
std::string OpenFileFilter();

}  // namespace quon::convert
