#pragma once
// Record 0 rewritten with a target that is handed each link simplified, as
// the link readers return it: the form a test states its cases in, over the
// program's rewrite, which hands the target the stored link.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/channels/DocumentContent.h"
#include "converter/channels/QhttpUrl.h"

namespace quon::testing {

using LinkTarget = std::function<std::optional<std::string>(const std::string& link)>;

inline StoredLinkTarget Simplified(const LinkTarget& target) {
  return [&target](std::string_view stored) { return target(QHTTPClient_SimplifyURL(stored)); };
}

inline std::vector<std::uint8_t> Hypertext_rewriteLinks(std::span<const std::uint8_t> record0,
                                                        const LinkTarget& target, std::size_t maxBytes) {
  return Hypertext_rewriteStoredLinks(record0, Simplified(target), maxBytes);
}

inline std::vector<std::uint8_t> ImageMap_rewriteLinks(std::span<const std::uint8_t> record0,
                                                       const LinkTarget& target, std::size_t maxBytes) {
  return ImageMap_rewriteStoredLinks(record0, Simplified(target), maxBytes);
}

}  // namespace quon::testing
