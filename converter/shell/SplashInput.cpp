/*
 * Any key-down, char-hook or mouse-button-down input closes the splash; only kOther passes
 * through.
 */
#include "converter/shell/SplashInput.h"

namespace quon::shell {

bool SplashSwallows(SplashInput input) { return input != SplashInput::kOther; }

}  // namespace quon::shell
