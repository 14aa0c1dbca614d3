// The window's display-free rules.
#include <gtest/gtest.h>

#include "syncmeter/IProgressView.h"

using namespace quon::syncmeter;

namespace {

// Exactly 100 pixels wider is still false and 101 is true; a narrower text is false.
TEST(ShowsEllipsis, OnlyWhenMoreThanAHundredPixelsWider) {
  EXPECT_FALSE(ShowsEllipsis(320 + 100, 320));
  EXPECT_TRUE(ShowsEllipsis(320 + 101, 320));
  EXPECT_FALSE(ShowsEllipsis(0, 320));
}

}  // namespace
