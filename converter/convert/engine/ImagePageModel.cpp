/*
 * Implements the page's display-free rules: the packed control word and its unpacking, the mapping
 * from radio index to engine number, the name and note checks done before a save, preview scroll
 * steps, the open dialog's filter string and the cut of a title to the name field's limit. The
 * functions keep no state of their own, so the page and tests may call them in any order.
 */
#include "converter/convert/engine/ImagePageModel.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/CaseInsensitivePattern.h"
#include "platform/text/Utf8.h"
#include "platform/text/Windows1252.h"

namespace quon::convert {

uint32_t PackImageControls(const ImageControls& c) {
  // Colour takes bits 0-2 and compression bits 3-4, each masked to its width. For example, colour
  // 2, compression 1 and Preview on give 2 | 8 | 0x20 = 0x2A.
  return (static_cast<uint32_t>(c.colourIndex) & 7u) |
         ((static_cast<uint32_t>(c.compressionIndex) & 3u) << 3) | (c.preview ? 0x20u : 0u) |
         (c.autoInstall ? 0x40u : 0u);
}

ImageControls UnpackImageControls(uint32_t word) {
  ImageControls c;
  const int colour = static_cast<int>(word & 7u);
  const int compression = static_cast<int>((word >> 3) & 3u);
  // The 3-bit field can hold 5 to 7, past the five colour radios, and the 2-bit field can hold 3.
  // Those values fall back to the defaults, so word 0x07 gives colour index 2.
  c.colourIndex = colour < kColourModeCount ? colour : ImageControls{}.colourIndex;
  c.compressionIndex = compression < kCompressionCount ? compression : ImageControls{}.compressionIndex;
  c.preview = (word & 0x20u) != 0;
  c.autoInstall = (word & 0x40u) != 0;
  return c;
}

// Index 4 (16 Bit Color) becomes engine mode 5, so mode 4 is never produced. An index of -1 (no
// radio checked) or any other value gives 1.
int ColourModeFromIndex(int index) {
  switch (index) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    default: return 1;
  }
}

// An index of 0, a negative index or one out of range means no compression.
int CompressionFromIndex(int index) { return index == 1 || index == 2 ? index : 0; }

std::string RemoveCarriageReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

std::optional<PageMessage> CheckBeforeSave(const std::string& imageName, const std::string& note) {
  // The name is checked first, so an empty name with an overlong note shows only the name box.
  if (imageName.empty()) {
    return PageMessage{"Please specify a name for the converted Image.\nConversion canceled.",
                       "No Image Name", ImageIcon::kError};
  }
  // Bytes are counted after carriage returns are removed and the text is converted to
  // Windows-1252. A character such as é, two bytes in UTF-8, therefore counts as one toward the
  // 4000.
  const std::size_t length = Utf8ToWindows1252(RemoveCarriageReturns(note)).size();
  if (length > kMaxNoteBytes) {
    return PageMessage{
        "Your image note is too long. To view the note on QuonViewer it must be\n4000 characters "
        "or less. Your note is " +
            std::to_string(length) + " characters long.",
        "Image Note too long", ImageIcon::kError};
  }
  return std::nullopt;
}

// A line moves 10 pixels and a page moves one 160-pixel window. For size 500, max is 340: from
// 300, kLineDown gives 310, and kPageDown gives 340 because 300 is not below 500 - 320 = 180.
int ScrollStep(ScrollAction action, int offset, int size, int thumbPos) {
  const int max = ScrollMax(size);
  int next = offset;
  switch (action) {
    case ScrollAction::kLineUp: next = std::max(offset - 10, 0); break;
    case ScrollAction::kLineDown: next = offset + 10 < max ? offset + 10 : max; break;
    case ScrollAction::kPageUp: next = offset > kPreviewWindow ? offset - kPreviewWindow : 0; break;
    case ScrollAction::kPageDown:
      next = offset < size - 2 * kPreviewWindow ? offset + kPreviewWindow : max;
      break;
    case ScrollAction::kThumb: next = std::min(thumbPos, max); break;
    case ScrollAction::kIgnored: break;
  }
  // The final clamp also catches an offset past max after the size shrank, and a negative thumb
  // position.
  return std::clamp(next, 0, max);
}

std::string OpenFileFilter() {
  struct Entry {
    const char* description;
    std::vector<const char*> patterns;
  };
  const std::vector<Entry> entries = {
      {"All supported formats",
       {"*.bmp", "*.rle", "*.dcm", "*.gif", "*.jbg", "*.jbig", "*.jpe", "*.jpg", "*.jpeg", "*.pcd",
        "*.pct", "*.pic", "*.png", "*.tga", "*.vda", "*.icb", "*.vst", "*.tif", "*.tiff", "*.xbm",
        "*.xpm"}},
      {"Windows Bitmap (*.bmp,*.rle)", {"*.bmp", "*.rle"}},
      {"Compuserve GIF (*.gif)", {"*.gif"}},
      {"DiCom Medical (*.dcm)", {"*.dcm"}},
      {"JBIG (*.jbg,*.jbig)", {"*.jbg", "*.jbig"}},
      {"JPEG (*.jpe,*.jpg)", {"*.jpg", "*.jpe", "*.jpeg"}},
      {"Kodak Photo CD (*.pcd)", {"*.pcd"}},
      {"Apple PICT (*.pct,*.pic)", {"*.pct", "*.pic"}},
      {"PNG (*.png)", {"*.png"}},
      {"Targa (*.tga,*.vda,*.icb,*.vst)", {"*.tga", "*.vda", "*.icb", "*.vst"}},
      {"TIFF (*.tif,*.tiff)", {"*.tif", "*.tiff"}},
      {"XWindows Bitmap (*.xbm)", {"*.xbm"}},
      {"XWindows Pixmap (*.xpm)", {"*.xpm"}},
  };
  // The result takes the form "description|p1;p2|description|..." with '|' between entries and ';'
  // between one entry's patterns.
  std::string filter;
  for (const auto& e : entries) {
    if (!filter.empty()) filter += '|';
    filter += e.description;
    filter += '|';
    for (std::size_t i = 0; i < e.patterns.size(); ++i) {
      if (i > 0) filter += ';';
      filter += CaseInsensitivePattern(e.patterns[i]);
    }
  }
  return filter;
}

std::string FitImageName(std::string_view title) {
  std::size_t end = 0;
  // Each step reads one character's length from its lead byte. A length below 1 still advances one
  // byte, so the loop always moves forward.
  for (std::size_t chars = 0; end < title.size() && chars < kImageNameMaxChars; ++chars) {
    const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(title[end]));
    end += std::max<std::size_t>(length, 1);
  }
  // The min guards against a last sequence that claims more bytes than remain. For example, 31
  // characters of "é" keep 62 bytes.
  return std::string(title.substr(0, std::min(end, title.size())));
}

}  // namespace quon::convert
