// Every test binary of this folder fetches through libcurl.
#include "tests/support/CurlGlobalEnvironment.h"
