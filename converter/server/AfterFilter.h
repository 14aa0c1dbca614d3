#pragma once
// The after-filter's pure steps: what kind a fetched document is, from its
// type or else from its address.

#include <optional>
#include <string_view>

#include "converter/server/ServerContentKind.h"

namespace quon::fetch {

// The kind for a type ("image/jpeg" ...), else for the last four characters
// of an address of at least 7 (".jpg" ..., any case); nullopt when neither
// names one (the kind then stays as it is).
std::optional<ServerContentKind> KindFromTypeOrSuffix(std::string_view type, std::string_view address);

}  // namespace quon::fetch
