/*
 * Checks that key presses and left, right or middle button presses close the splash and are
 * swallowed, while other input is not.
 */
#include <gtest/gtest.h>

#include "converter/shell/SplashInput.h"

using namespace quon::shell;

namespace {

TEST(Splash, KeysAndButtonsCloseIt) {
  for (auto in : {SplashInput::kKeyDown, SplashInput::kCharHook, SplashInput::kLeftDown,
                  SplashInput::kRightDown, SplashInput::kMiddleDown}) {
    EXPECT_TRUE(SplashSwallows(in));
  }
  EXPECT_FALSE(SplashSwallows(SplashInput::kOther));
}

}  // namespace
