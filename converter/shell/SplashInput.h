#pragma once
// Which input closes the start-up picture, apart from wx's events.

namespace quon::shell {

// Input seen while the splash picture is up.
enum class SplashInput { kKeyDown, kCharHook, kLeftDown, kRightDown, kMiddleDown, kOther };
// True when that input closes the splash and is swallowed.
bool SplashSwallows(SplashInput input);

}  // namespace quon::shell
