#pragma once
// Reading the sizes of a document's links for link expansion: each link's
// answer is asked for ahead (up to ten in flight), shared through the
// queue's kept answers, and the sizes are handed on in link order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "converter/channels/DownloadQueue.h"

namespace quon::download {

using Links = std::vector<std::optional<std::string>>;

// What an expansion reads of its entry, taken once under the lock.
struct Expander {
  std::string url;
  std::string host;
  std::uint32_t level = 0;
  std::int32_t linkdepth = 0;
  std::int32_t maxsize = 0;
  std::int32_t disallowimages = 0;
  std::int32_t constraindomain = 0;
};

Expander ReadExpanderLocked(const URLEntry& entry);

// Every link of a hypertext or image map (client kind), simplified.
Links ReadLinks(int kind, std::span<const std::uint8_t> body);
// The same for a request's document; the links of a kept answer are read
// once for the queue.
std::shared_ptr<const Links> LinksOf(DownloadQueue& queue, const QHTTPRequest& request);
std::shared_ptr<const Links> LinksOf(DownloadQueue& queue, const AnswerMemo::Shared& answer);

// Reads the sizes of the document's links in order (only the first 255, of
// the entry's host when asked; with `skipListed`, not those already in the
// list), with up to ten requests ahead, and hands each to `take`, which
// returns false to end the reading. With `report` each link goes to the
// fetch progress first. False when Stop ended it.
bool ProbeLinks(DownloadQueue& queue, const Expander& e, const Links& links, bool skipListed, bool report,
                const std::function<bool(const std::string& url, std::int64_t size)>& take);

}  // namespace quon::download
