/*
 * Keeps the resize dialog's two percentage combos, aspect lock and force-fit state consistent with
 * the target size derived from them. Each action edits one combo, mirrors it into the other while
 * aspect is kept, then recomputes both target sides from the combo texts, so the texts alone
 * decide the size. Forcing saves the current percentages and puts in the one percentage that fits
 * the longer source side into 160 pixels; unforcing restores the saved values. FrameRects and
 * LabelPlaces turn a target size into frame and label geometry for the dialog's picture area.
 */
#include "converter/convert/engine/ResizeModel.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace quon::convert {
namespace {

// Nearest whole percent of t in s, an exact half rounding down.
int NearestPercent(uint16_t target, uint16_t source) {
  // A zero source side has no ratio and shows as 100 %.
  if (source == 0) return 100;
  const int64_t s = source;
  // (200t + s - 1) / 2s rounds to the nearest percent, with an exact half going down. For example,
  // t=75 and s=200 give 15199/400 = 37 (37.5 rounds down), while t=76 gives 38.
  return static_cast<int>((200 * static_cast<int64_t>(target) + s - 1) / (2 * s));
}

uint16_t Scaled(int percent, uint16_t side) {
  // A negative percent counts as 0. The 64-bit product cannot overflow even for INT_MAX %, and the
  // result is capped at 65535. Division truncates, so 50 % of 321 gives 160.
  const int64_t value = static_cast<int64_t>(std::max(percent, 0)) * side / 100;
  return static_cast<uint16_t>(std::min<int64_t>(value, UINT16_MAX));
}

}  // namespace

ResizeModel::ResizeModel(uint16_t sourceWidth, uint16_t sourceHeight, uint16_t targetWidth,
                         uint16_t targetHeight)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      targetWidth_(targetWidth),
      targetHeight_(targetHeight) {
  SetPercent(width_, NearestPercent(targetWidth, sourceWidth));
  SetPercent(height_, NearestPercent(targetHeight, sourceHeight));
  // Forcing is offered only when a source side exceeds 160 pixels.
  forceEnabled_ = !(sourceWidth <= 160 && sourceHeight <= 160);
}

int ResizeModel::ReadPercent(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Each step saturates at INT_MAX, so "-99999999999" reads as -INT_MAX and "abc" reads as 0.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT_MAX);
  }
  return static_cast<int>(negative ? -value : value);
}

void ResizeModel::SetPercent(PercentCombo& combo, int percent) {
  // The selection is the item of the same tens while the text keeps the exact number. For example,
  // 37 selects item 2 (" 30") with text "37"; values below 10 or of 110 and up select nothing.
  const int index = percent / 10 - 1;
  combo.selection = (index >= 0 && index <= 9) ? index : -1;
  combo.text = std::to_string(percent);
}

void ResizeModel::CopyWidthToHeight() {
  height_.selection = width_.selection;
  // The item's text is copied when an item is selected, otherwise the typed text.
  height_.text = width_.selection >= 0 ? kItems[static_cast<std::size_t>(width_.selection)]
                                       : width_.text;
}

void ResizeModel::CopyHeightToWidth() {
  width_.selection = height_.selection;
  width_.text = height_.selection >= 0 ? kItems[static_cast<std::size_t>(height_.selection)]
                                       : height_.text;
}

void ResizeModel::UpdateTargetSize() {
  targetHeight_ = Scaled(ReadPercent(height_.text), sourceHeight_);
  targetWidth_ = Scaled(ReadPercent(width_.text), sourceWidth_);
}

void ResizeModel::PickWidth(int index) {
  // While forcing, both combos are frozen, and any index outside the ten items is ignored.
  if (index < 0 || index > 9 || force_) return;
  width_.selection = index;
  width_.text = kItems[static_cast<std::size_t>(index)];
  if (aspect_) CopyWidthToHeight();
  UpdateTargetSize();
}

void ResizeModel::PickHeight(int index) {
  if (index < 0 || index > 9 || force_) return;
  height_.selection = index;
  height_.text = kItems[static_cast<std::size_t>(index)];
  if (aspect_) CopyHeightToWidth();
  UpdateTargetSize();
}

void ResizeModel::TypeInto(PercentCombo& combo, const std::string& text, bool widthFirst) {
  if (force_) return;
  combo.text = text;
  // Typed text never keeps a selection, even when it matches an item.
  combo.selection = -1;
  const int value = ReadPercent(text);
  // Out-of-range text becomes "100" with the last item selected, so "150" becomes 100 %. Text
  // inside the range is kept as typed, even when it holds no digits.
  if (value < 0 || value > 100) {
    combo.text = "100";
    combo.selection = 9;
  }
  if (aspect_) {
    if (widthFirst) CopyWidthToHeight(); else CopyHeightToWidth();
  }
  UpdateTargetSize();
}

void ResizeModel::TypeWidth(const std::string& text) { TypeInto(width_, text, true); }
void ResizeModel::TypeHeight(const std::string& text) { TypeInto(height_, text, false); }

void ResizeModel::SetMaintainAspect(bool checked) {
  if (force_) return;
  aspect_ = checked;
  // Checking the box copies width into height at once; unchecking leaves both combos as they are.
  if (checked) {
    CopyWidthToHeight();
    UpdateTargetSize();
  }
}

void ResizeModel::SetForceToPalm(bool checked) {
  // Re-sending the current state does nothing, and forcing stays off when the source already fits.
  if (checked == force_ || (checked && !forceEnabled_)) return;
  if (checked) {
    savedWidthPercent_ = ReadPercent(width_.text);
    savedHeightPercent_ = ReadPercent(height_.text);
    force_ = true;
    const int side = std::max(sourceWidth_, sourceHeight_);
    // 16000 / side is the percentage that scales the longer side to 160. For example, 640 x 480
    // gives 25, which scales the image to 160 x 120.
    const int percent = side == 0 ? 100 : 16000 / side;
    width_ = {-1, std::to_string(percent)};
    height_ = {-1, std::to_string(percent)};
    UpdateTargetSize();
    return;
  }
  force_ = false;
  // SetPercent normalises the restored texts. The saved values go back to -1 so that a later
  // unforce cannot restore stale numbers.
  if (savedWidthPercent_ >= 0 && savedHeightPercent_ >= 0) {
    SetPercent(width_, savedWidthPercent_);
    SetPercent(height_, savedHeightPercent_);
    UpdateTargetSize();
  }
  savedWidthPercent_ = savedHeightPercent_ = -1;
}

bool ResizeModel::Valid() const {
  // Zero sides, for example after text with no digits, and targets larger than the source, which
  // the constructor can produce, are rejected.
  return sourceWidth_ != 0 && sourceHeight_ != 0 && targetWidth_ != 0 && targetHeight_ != 0 &&
         targetWidth_ <= sourceWidth_ && targetHeight_ <= sourceHeight_;
}

ResizeFrames FrameRects(int W, int H, int w, int h) {
  ResizeFrames f{};
  // A non-positive target gives all-zero frames.
  if (w <= 0 || h <= 0) return f;
  // A target that fits the 160-pixel square keeps the screen frame at the area's width and scales
  // the image by W/160. For example, W=200 and 100 x 80 give a 125 x 100 image.
  if (std::max(w, h) <= 160) {
    f.palmWidth = f.palmHeight = W;
    f.imageWidth = w * W / 160;
    f.imageHeight = h * W / 160;
  } else if (w > h) {
    f.imageWidth = W;
    f.imageHeight = h * H / w;
    f.palmWidth = f.palmHeight = W * 160 / w;
  } else {
    f.imageWidth = w * W / h;
    f.imageHeight = H;
    f.palmWidth = f.palmHeight = H * 160 / h;
  }
  return f;
}

namespace {

LabelBox CentredInside(int frameWidth, int frameHeight, LabelSize text, int areaWidth,
                       int areaHeight) {
  LabelBox box{(frameWidth - text.width) / 2, (frameHeight - text.height) / 2, text.width,
               text.height};
  // A label wider or taller than the area is pinned to 0 on that axis.
  box.x = std::clamp(box.x, 0, std::max(0, areaWidth - text.width));
  box.y = std::clamp(box.y, 0, std::max(0, areaHeight - text.height));
  return box;
}

bool Overlap(const LabelBox& a, const LabelBox& b) {
  // The test is on half-open boxes, so boxes that only touch do not overlap.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

}  // namespace

ResizeLabels LabelPlaces(const ResizeFrames& frames, int areaWidth, int areaHeight,
                         LabelSize palmText, LabelSize imageText) {
  ResizeLabels labels{
      CentredInside(frames.palmWidth, frames.palmHeight, palmText, areaWidth, areaHeight),
      CentredInside(frames.imageWidth, frames.imageHeight, imageText, areaWidth, areaHeight)};
  if (Overlap(labels.palm, labels.image)) {
    // "Palm" moves under "Image", or over it when the area ends first.
    constexpr int kGap = 2;
    const int below = labels.image.y + labels.image.height + kGap;
    // With the image label at y=50 and height 12, below is 64. A 12-high palm label fits there
    // when 76 <= areaHeight; otherwise it goes to max(0, 50 - 12 - 2) = 36.
    labels.palm.y = below + palmText.height <= areaHeight
                        ? below
                        : std::max(0, labels.image.y - palmText.height - kGap);
  }
  return labels;
}

}  // namespace quon::convert
