#pragma once
// Which redirects the fetch engine follows by hand: 301, 302, 303, 307 and
// 308 with a Location whose target passes the address rules, is no file:
// address, has a scheme the engine can load, and comes before the fifth
// follow. Anything else ends the fetch with the redirect's own status.

#include <string>
#include <string_view>

#include "converter/server/ServerSettings.h"

namespace quon::fetch {

inline constexpr int kMaxRedirectFollows = 4;

bool IsRedirectCode(long code);

// The target to load next, or empty when the redirect is not followed. An
// absolute Location is checked as written ("HTTP://" in capitals is
// refused); a relative one is resolved against the current address first.
std::string RedirectTarget(const ServerSettings& settings, std::string_view location,
                           std::string_view currentAddress, int followsDone);

}  // namespace quon::fetch
