#pragma once
// The state of the "Resize Image" dialog without its windows: the two
// percentage combo boxes (selected item and text, kept apart because GTK
// cannot show an item selected under other text), the check boxes and the
// target size. The dialog shows this state and forwards the user's actions.

#include <array>
#include <cstdint>
#include <string>

namespace quon::convert {

struct PercentCombo {
  int selection = -1;  // item index 0..9 (10 % .. 100 %), -1 for none
  std::string text;
};

class ResizeModel {
 public:
  static constexpr std::array<const char*, 10> kItems = {" 10", " 20", " 30", " 40", " 50",
                                                         " 60", " 70", " 80", " 90", "100"};

  ResizeModel(uint16_t sourceWidth, uint16_t sourceHeight, uint16_t targetWidth,
              uint16_t targetHeight);

  // The user picked an item / typed text / clicked a check box.
  void PickWidth(int index);
  void PickHeight(int index);
  void TypeWidth(const std::string& text);
  void TypeHeight(const std::string& text);
  void SetMaintainAspect(bool checked);
  void SetForceToPalm(bool checked);

  // True when the target size may be handed to the engine.
  bool Valid() const;

  const PercentCombo& Width() const { return width_; }
  const PercentCombo& Height() const { return height_; }
  uint16_t SourceWidth() const { return sourceWidth_; }
  uint16_t SourceHeight() const { return sourceHeight_; }
  uint16_t TargetWidth() const { return targetWidth_; }
  uint16_t TargetHeight() const { return targetHeight_; }
  bool MaintainAspect() const { return aspect_; }
  bool ForceToPalm() const { return force_; }
  bool ForceEnabled() const { return forceEnabled_; }
  // "Maintain aspect ratio" and both combos are off while forcing.
  bool PercentControlsEnabled() const { return !force_; }

  // Combo text as a decimal integer: leading blanks skipped, an optional
  // sign, saturating; no digits gives 0.
  static int ReadPercent(const std::string& text);

 private:
  static void SetPercent(PercentCombo& combo, int percent);
  void CopyWidthToHeight();
  void CopyHeightToWidth();
  void UpdateTargetSize();
  void TypeInto(PercentCombo& combo, const std::string& text, bool widthFirst);

  uint16_t sourceWidth_, sourceHeight_;
  uint16_t targetWidth_, targetHeight_;
  PercentCombo width_, height_;
  bool aspect_ = true;
  bool force_ = false;
  bool forceEnabled_ = true;
  int savedWidthPercent_ = -1;
  int savedHeightPercent_ = -1;
};

// Frames drawn in the dialog's picture area (W x H pixels) for a target of
// w x h: the handheld screen and the image, to the same scale, both from the
// area's top-left corner.
struct ResizeFrames {
  int palmWidth, palmHeight;
  int imageWidth, imageHeight;
};
ResizeFrames FrameRects(int areaWidth, int areaHeight, int targetWidth, int targetHeight);

// Where the words "Palm" and "Image" go: in the middle of their frames, but
// whole inside the area (a frame may be thinner than its word, or empty after
// an invalid entry) and never over each other.
struct LabelSize {
  int width, height;
};
struct LabelBox {
  int x, y, width, height;
};
struct ResizeLabels {
  LabelBox palm, image;
};
ResizeLabels LabelPlaces(const ResizeFrames& frames, int areaWidth, int areaHeight,
                         LabelSize palmText, LabelSize imageText);

}  // namespace quon::convert
