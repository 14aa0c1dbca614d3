// Every test binary of this folder runs the real fetch engine.
#include "tests/support/CurlGlobalEnvironment.h"
