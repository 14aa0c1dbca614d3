/*
 * Checks ResizeModel: percent items and typed values for width and height, the aspect kept between
 * them, forcing the longer side to 160 and back, the resulting target size and validity, and
 * FrameRects, which scales the source and Palm outlines into one frame.
 */
#include <gtest/gtest.h>

#include "converter/shell/ResizeModel.h"

using namespace quon::shell;

namespace {

TEST(ResizeModel, PickingAnItemKeepsTheAspect) {
  // A target equal to the source opens at 100 percent, item 9.
  ResizeModel m(320, 240, 320, 240);
  EXPECT_EQ(m.Width().text, "100");
  EXPECT_EQ(m.Height().text, "100");
  EXPECT_EQ(m.Width().selection, 9);
  EXPECT_TRUE(m.MaintainAspect());
  m.PickWidth(4);
  // Item texts are padded to three characters, so the 50 item reads " 50"; typed values are not.
  EXPECT_EQ(m.Width().text, " 50");
  EXPECT_EQ(m.Height().selection, 4);
  EXPECT_EQ(m.TargetWidth(), 160);
  EXPECT_EQ(m.TargetHeight(), 120);
  EXPECT_TRUE(m.Valid());
}

TEST(ResizeModel, ForceToPalmAndBack) {
  ResizeModel m(320, 240, 320, 240);
  m.PickWidth(6);  // 70 %
  m.SetForceToPalm(true);
  // Forcing types the percent that brings the longer side to 160, here 50 of 320, with no item
  // selected.
  EXPECT_EQ(m.Width().text, "50");
  EXPECT_EQ(m.Height().text, "50");
  EXPECT_EQ(m.Width().selection, -1);
  EXPECT_EQ(m.Height().selection, -1);
  EXPECT_EQ(m.TargetWidth(), 160);
  EXPECT_EQ(m.TargetHeight(), 120);
  EXPECT_FALSE(m.PercentControlsEnabled());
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
  ResizeModel m(150, 100, 150, 100);
  EXPECT_FALSE(m.ForceEnabled());
  m.SetForceToPalm(true);
  EXPECT_FALSE(m.ForceToPalm());
  EXPECT_TRUE(ResizeModel(161, 100, 161, 100).ForceEnabled());
}

TEST(ResizeModel, TypedValuesOutOfRangeBecome100) {
  // Values over 100 or below 0 fall back to 100 percent, so the target becomes the whole 320 by
  // 240 source.
  for (const char* typed : {"150", "-5"}) {
    ResizeModel m(320, 240, 160, 120);
    m.TypeWidth(typed);
    EXPECT_EQ(m.Width().text, "100") << typed;
    EXPECT_EQ(m.Width().selection, 9) << typed;
    EXPECT_EQ(m.Height().text, "100") << typed;
    EXPECT_EQ(m.TargetHeight(), 240) << typed;
  }
  ResizeModel m(320, 240, 320, 240);
  m.TypeWidth("25");
  EXPECT_EQ(m.Width().selection, -1);
  EXPECT_EQ(m.Height().text, "25");
  EXPECT_EQ(m.TargetWidth(), 80);
  EXPECT_EQ(m.TargetHeight(), 60);
  // Text that is not a number reads as 0, leaving no valid size.
  m.TypeWidth("abc");
  EXPECT_EQ(m.TargetWidth(), 0);
  EXPECT_FALSE(m.Valid());
}

TEST(ResizeModel, OpeningPercentRoundsToNearestHalfDown) {
  // 110 of 200 is 55 percent, halfway between the 50 and 60 items, and goes to 50; 1 of 200 shows
  // 0 and no item.
  ResizeModel m(200, 200, 110, 1);
  EXPECT_EQ(m.Width().selection, 4);  // item " 50" ...
  EXPECT_EQ(m.Width().text, "55");    // ... showing 55
  EXPECT_EQ(m.TargetWidth(), 110);    // the target stays until something changes
  EXPECT_EQ(m.Height().text, "0");
  EXPECT_EQ(m.Height().selection, -1);
  // Leading spaces are skipped, reading stops at the first non-digit, empty text gives 0 and
  // overflow stops at the int limit.
  EXPECT_EQ(ResizeModel::ReadPercent("  42abc"), 42);
  EXPECT_EQ(ResizeModel::ReadPercent("99999999999999"), 2147483647);
  EXPECT_EQ(ResizeModel::ReadPercent(""), 0);
}

TEST(ResizeModel, OkNeedsASizeWithinTheSource) {
  EXPECT_FALSE(ResizeModel(320, 240, 0, 240).Valid());
  EXPECT_FALSE(ResizeModel(320, 240, 321, 240).Valid());
  EXPECT_FALSE(ResizeModel(0, 240, 0, 240).Valid());
  EXPECT_EQ(ResizeModel(0, 240, 0, 240).Width().text, "100");
  EXPECT_TRUE(ResizeModel(320, 240, 1, 1).Valid());
}

TEST(ResizeModel, FramesToScale) {
  // The numbers fit one scale, 225 over the larger of 160 and the source's longer side: a
  // 100-square source draws at 140 inside a full Palm frame, and 320 by 240 gives 225 by 168 with
  // a Palm frame of 112.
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

}  // namespace
