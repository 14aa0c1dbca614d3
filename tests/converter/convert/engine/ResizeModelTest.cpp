/*
 * Tests ResizeModel, which keeps width and height as percentages of the source, each with a list
 * selection and a text, together with a target size in pixels, an aspect lock and a force option.
 * FrameRects and LabelPlaces, which scale the source and a 160-pixel reference frame into a
 * drawing area and place their labels, are tested as well. The expected texts and indexes show how
 * each call updates both fields.
 */
#include <gtest/gtest.h>

#include "converter/convert/engine/ResizeModel.h"

using namespace quon::convert;

namespace {

TEST(ResizeModel, PickingAnItemKeepsTheAspect) {
  // A source equal to its target opens at item 9 ("100") for both fields, with the aspect kept.
  ResizeModel m(320, 240, 320, 240);
  EXPECT_EQ(m.Width().text, "100");
  EXPECT_EQ(m.Height().text, "100");
  EXPECT_EQ(m.Width().selection, 9);
  EXPECT_TRUE(m.MaintainAspect());
  // Item 4 is " 50", with a leading space; height follows to the same item, so the target is
  // 160x120.
  m.PickWidth(4);
  EXPECT_EQ(m.Width().text, " 50");
  EXPECT_EQ(m.Height().selection, 4);
  EXPECT_EQ(m.TargetWidth(), 160);
  EXPECT_EQ(m.TargetHeight(), 120);
  EXPECT_TRUE(m.Valid());
}

TEST(ResizeModel, ForceToPalmAndBack) {
  ResizeModel m(320, 240, 320, 240);
  m.PickWidth(6);  // 70 %
  // Forcing on a 320-wide source sets 160 * 100 / 320 = 50 in both fields, typed rather than
  // picked (selection -1), and disables the percent controls.
  m.SetForceToPalm(true);
  EXPECT_EQ(m.Width().text, "50");
  EXPECT_EQ(m.Height().text, "50");
  EXPECT_EQ(m.Width().selection, -1);
  EXPECT_EQ(m.Height().selection, -1);
  EXPECT_EQ(m.TargetWidth(), 160);
  EXPECT_EQ(m.TargetHeight(), 120);
  EXPECT_FALSE(m.PercentControlsEnabled());
  // Turning force off brings back item 6 at 70 %, so the width is 320 * 70 / 100 = 224.
  m.SetForceToPalm(false);
  EXPECT_EQ(m.Width().text, "70");
  EXPECT_EQ(m.Width().selection, 6);
  EXPECT_EQ(m.TargetWidth(), 224);
  EXPECT_TRUE(m.PercentControlsEnabled());
  // 16000 / max, not (160 / max) * 100.
  ResizeModel wide(1000, 10, 1000, 10);
  wide.SetForceToPalm(true);
  EXPECT_EQ(wide.Width().text, "16");
  EXPECT_EQ(wide.TargetWidth(), 160);
}

TEST(ResizeModel, SmallSourcesCannotBeForced) {
  // A 150-wide source cannot be forced and the request is ignored; 161 wide enables it.
  ResizeModel m(150, 100, 150, 100);
  EXPECT_FALSE(m.ForceEnabled());
  m.SetForceToPalm(true);
  EXPECT_FALSE(m.ForceToPalm());
  EXPECT_TRUE(ResizeModel(161, 100, 161, 100).ForceEnabled());
}

TEST(ResizeModel, TypedValuesOutOfRangeBecome100) {
  for (const char* typed : {"150", "-5"}) {
    // With a 320x240 source and a 160x120 target, typing 150 or -5 resets width to item 9, and
    // height follows to 100 %, giving 240.
    ResizeModel m(320, 240, 160, 120);
    m.TypeWidth(typed);
    EXPECT_EQ(m.Width().text, "100") << typed;
    EXPECT_EQ(m.Width().selection, 9) << typed;
    EXPECT_EQ(m.Height().text, "100") << typed;
    EXPECT_EQ(m.TargetHeight(), 240) << typed;
  }
  ResizeModel m(320, 240, 320, 240);
  // A typed 25 is not a list item (selection -1), height follows, and the target becomes 80x60.
  m.TypeWidth("25");
  EXPECT_EQ(m.Width().selection, -1);
  EXPECT_EQ(m.Height().text, "25");
  EXPECT_EQ(m.TargetWidth(), 80);
  EXPECT_EQ(m.TargetHeight(), 60);
  // Text with no digits reads as 0, so the width target is 0 and the model is not valid.
  m.TypeWidth("abc");
  EXPECT_EQ(m.TargetWidth(), 0);
  EXPECT_FALSE(m.Valid());
}

TEST(ResizeModel, OpeningPercentRoundsToNearestHalfDown) {
  // 110 of 200 is 55 %, shown in the text while item 4 (" 50") is selected; 1 of 200 is 0.5 %,
  // which shows as "0", so a half rounds down.
  ResizeModel m(200, 200, 110, 1);
  EXPECT_EQ(m.Width().selection, 4);  // item " 50" ...
  EXPECT_EQ(m.Width().text, "55");    // ... showing 55
  EXPECT_EQ(m.TargetWidth(), 110);    // the target stays until something changes
  EXPECT_EQ(m.Height().text, "0");
  EXPECT_EQ(m.Height().selection, -1);
  // ReadPercent skips leading spaces, stops at the first non-digit, saturates at 2147483647, and
  // gives 0 for empty text.
  EXPECT_EQ(ResizeModel::ReadPercent("  42abc"), 42);
  EXPECT_EQ(ResizeModel::ReadPercent("99999999999999"), 2147483647);
  EXPECT_EQ(ResizeModel::ReadPercent(""), 0);
}

TEST(ResizeModel, OkNeedsASizeWithinTheSource) {
  // Valid needs each target between 1 and the source size; a zero-width source is invalid but
  // still shows 100.
  EXPECT_FALSE(ResizeModel(320, 240, 0, 240).Valid());
  EXPECT_FALSE(ResizeModel(320, 240, 321, 240).Valid());
  EXPECT_FALSE(ResizeModel(0, 240, 0, 240).Valid());
  EXPECT_EQ(ResizeModel(0, 240, 0, 240).Width().text, "100");
  EXPECT_TRUE(ResizeModel(320, 240, 1, 1).Valid());
}

TEST(ResizeModel, FramesToScale) {
  // The results fit a scale of 225 divided by the larger of 160 and the source's longer side, with
  // truncation: 100 * 225 / 160 = 140; 240 * 225 / 320 = 168 and 160 * 225 / 320 = 112; 200 * 225
  // / 400 = 112 and 160 * 225 / 400 = 90.
  auto f = FrameRects(225, 225, 100, 100);
  EXPECT_EQ(f.palmWidth, 225);
  EXPECT_EQ(f.imageWidth, 140);
  EXPECT_EQ(f.imageHeight, 140);
  f = FrameRects(225, 225, 320, 240);
  EXPECT_EQ(f.imageWidth, 225);
  EXPECT_EQ(f.imageHeight, 168);
  EXPECT_EQ(f.palmWidth, 112);
  f = FrameRects(225, 225, 200, 400);
  EXPECT_EQ(f.imageWidth, 112);
  EXPECT_EQ(f.imageHeight, 225);
  EXPECT_EQ(f.palmHeight, 90);
}

// The words "Palm" and "Image" sit in the middle of their frames, but whole
// inside the drawing area and apart from each other, whatever the frames.
TEST(ResizeModel, FrameLabelsStayWholeAndApart) {
  const int area = 225;
  const LabelSize palmText{30, 15};
  const LabelSize imageText{36, 15};
  // A box is inside when it lies wholly within 0..area on both axes.
  auto inside = [&](const LabelBox& b) {
    return b.x >= 0 && b.y >= 0 && b.x + b.width <= area && b.y + b.height <= area;
  };
  // Two boxes are apart when one ends at or before the other begins on some axis, so touching
  // edges count as apart.
  auto apart = [](const LabelBox& a, const LabelBox& b) {
    return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
           b.y + b.height <= a.y;
  };
  struct Case {
    int width, height;
  };
  // Ordinary, very wide, very tall, and an invalid entry (0).
  for (const Case c : {Case{320, 240}, Case{1600, 100}, Case{40, 1600}, Case{0, 0}, Case{0, 120}}) {
    const ResizeFrames frames = FrameRects(area, area, c.width, c.height);
    const ResizeLabels labels = LabelPlaces(frames, area, area, palmText, imageText);
    EXPECT_TRUE(inside(labels.palm)) << c.width << "x" << c.height;
    EXPECT_TRUE(inside(labels.image)) << c.width << "x" << c.height;
    EXPECT_TRUE(apart(labels.palm, labels.image)) << c.width << "x" << c.height;
  }
  // Where there is room, the middle of the frame.
  const ResizeLabels labels =
      LabelPlaces(FrameRects(area, area, 320, 240), area, area, palmText, imageText);
  // Centred in the 225x168 image frame: (225 - 36) / 2 = 94 and (168 - 15) / 2 = 76; in the
  // 112x112 reference frame: (112 - 30) / 2 = 41 and (112 - 15) / 2 = 48.
  EXPECT_EQ(labels.image.x, (225 - 36) / 2);
  EXPECT_EQ(labels.image.y, (168 - 15) / 2);
  EXPECT_EQ(labels.palm.x, (112 - 30) / 2);
  EXPECT_EQ(labels.palm.y, (112 - 15) / 2);
}

}  // namespace
