// Link expansion: the links of a fetched hypertext or image map become new
// URL entries, each with the size its headers announce. Up to ten link
// requests are in flight ahead of the link being read, so that sizes arrive
// while earlier ones are read.
//
// New link items are held until every link of the document has been added
// and the new entries have their settings (E, depth, budget): a child
// fetched before it had E would never be expanded, and the depth reached
// would depend on timing.

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/channels/DocumentContent.h"
#include "converter/channels/DownloadQueueInternal.h"
#include "converter/channels/QhttpUrl.h"
#include "converter/channels/UrlSlots.h"

namespace quon::download {
namespace {

// What the expansion reads of its entry, taken once under the lock.
struct Expander {
  std::string url;
  std::string host;
  std::uint32_t level = 0;
  std::int32_t linkdepth = 0;
  std::int32_t maxsize = 0;
  std::int32_t disallowimages = 0;
  std::int32_t constraindomain = 0;
};

// Every link of the document, simplified (nullopt where a link cannot be read).
std::vector<std::optional<std::string>> ReadLinks(const QHTTPRequest& request) {
  const auto body = QHTTPRequest_GetBody(request);
  const bool imageMap = QHTTPRequest_GetKind(request) == kQhttpKindImageMap;
  const int count = imageMap ? ImageMap_countLinks(body) : Hypertext_countLinks(body, ContentForm::kReceived);
  std::vector<std::optional<std::string>> links;
  links.reserve(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    links.push_back(imageMap ? ImageMap_getLink(body, n, ContentForm::kReceived)
                             : Hypertext_getLink(body, n, ContentForm::kReceived));
  }
  return links;
}

bool SameHostRequired(const Expander& e, const std::string& link) {
  // Handheld PDF links carry no host of their own.
  if (link.compare(0, 6, "pdf://") == 0) return false;
  return e.constraindomain != 0 && QHTTPClient_GetHost(link) != e.host;
}

// A link already in the list adds nothing; without a size budget its size
// is never looked at either, so it needs no request. (Entries are never
// removed while the queue runs, so it is still there when its turn comes.)
bool InList(DownloadQueue& queue, const std::string& link) {
  std::lock_guard lock(queue.mutex);
  return URLList_Find(*queue.options.list, link) != nullptr;
}

void ClearExpandFlag(DownloadQueue& queue, URLEntry& entry) {
  std::lock_guard lock(queue.mutex);
  entry.flags &= static_cast<std::uint8_t>(~kUrlFlagExpand);
}

}  // namespace

void ExpandLinks(DownloadQueue& queue, DownloadItem& item) {
  URLEntry& entry = *item.entry;
  const int kind = QHTTPRequest_GetKind(item.request);
  if (kind != kQhttpKindHypertext && kind != kQhttpKindImageMap) {
    ClearExpandFlag(queue, entry);
    return;
  }
  Expander e;
  {
    std::lock_guard lock(queue.mutex);
    e = {entry.text, QHTTPClient_GetHost(entry.text), entry.level, entry.linkdepth,
         entry.maxsize, entry.disallowimages, entry.constraindomain};
  }
  if (e.linkdepth <= 0 || static_cast<std::int64_t>(e.level) > e.linkdepth) return;
  const auto links = ReadLinks(item.request);
  if (links.empty()) return;

  const int count = static_cast<int>(links.size());
  std::vector<std::unique_ptr<QHTTPRequest>> probes(static_cast<std::size_t>(std::min(count, kMaxFollowedLinks)));
  std::vector<DownloadItem*> held;
  URLEntry* insertAfter = &entry;
  int nextToSend = 0;
  bool stopped = false;
  const std::int64_t budget = static_cast<std::int64_t>(e.maxsize) * 1024;

  for (int j = 0; j < count && !stopped; ++j) {
    if (queue.runState.load() == kDownloadStop) {
      stopped = true;
      break;
    }
    while (nextToSend < j + kProbeWindow && nextToSend < count && nextToSend < kMaxFollowedLinks) {
      const auto& link = links[static_cast<std::size_t>(nextToSend)];
      if (link && !SameHostRequired(e, *link) && !(e.maxsize == 0 && InList(queue, *link))) {
        auto probe = std::make_unique<QHTTPRequest>();
        InitRequest(queue, *probe);
        QHTTPRequest_Send(*probe, *link, -1);  // a failed send reads as "no headers"
        probes[static_cast<std::size_t>(nextToSend)] = std::move(probe);
      }
      ++nextToSend;
    }
    if (j >= kMaxFollowedLinks || probes[static_cast<std::size_t>(j)] == nullptr) continue;
    const std::string& url = *links[static_cast<std::size_t>(j)];
    if (ReportProgress(queue, queue.options.fetchProgress, url, -1)) {
      stopped = true;
      break;
    }
    QHTTPRequest& probe = *probes[static_cast<std::size_t>(j)];
    const std::int64_t size =
        QHTTPRequest_ReadHeaders(probe) == kQhttpOk ? probe.contentLength + kLinkSizeOverhead : 0;
    probes[static_cast<std::size_t>(j)].reset();

    std::lock_guard lock(queue.mutex);
    if (e.maxsize != 0 && queue.linkBytes + size > budget) break;  // the budget is spent: settle what was added
    URLEntry* added = URLList_AddUnique(*queue.options.list, insertAfter, url);
    if (added == nullptr) continue;  // already in the list
    added->flags |= kUrlFlagLinkAdded | kUrlFlagAwaitingSettings | kUrlFlagAddedByQueue;
    added->size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::uint32_t>::max()));
    added->level = e.level + 1;
    AllocateUrlSlot(nullptr, 0, url, *queue.options.list, false, added->slot);
    DownloadItem* child = AddItemLocked(queue, added, -1);
    if (!queue.options.writer && static_cast<std::int64_t>(added->level) >= e.linkdepth) {
      // Only its size was wanted: the finisher just frees it.
      child->state = kItemDownloaded;
      queue.finishCv.notify_all();
    } else {
      child->state = kItemHeld;
      held.push_back(child);
    }
    queue.linkBytes += size;
    insertAfter = added;
  }

  {
    std::lock_guard lock(queue.mutex);
    if (!stopped && queue.runState.load() != kDownloadStop) {
      // Settings for the new entries of this document's links. The depth is
      // absolute (level + "Link Follow Depth"), so it is copied unchanged.
      for (const auto& link : links) {
        if (!link) continue;
        URLEntry* child = URLList_Find(*queue.options.list, *link);
        if (child == nullptr || (child->flags & kUrlFlagAwaitingSettings) == 0) continue;
        child->flags &= static_cast<std::uint8_t>(~kUrlFlagAwaitingSettings);
        if (static_cast<std::int64_t>(child->level) < e.linkdepth) {
          child->flags |= kUrlFlagExpand;
          child->linkdepth = e.linkdepth;
          child->maxsize = e.maxsize;
          child->disallowimages = e.disallowimages;
          child->constraindomain = e.constraindomain;
        }
      }
      for (DownloadItem* child : held) {
        if (child->state == kItemHeld) child->state = 0;
      }
    } else {
      for (DownloadItem* child : held) {
        if (child->state == kItemHeld) child->state = kItemFailedState;
      }
      queue.finishCv.notify_all();
    }
    entry.flags &= static_cast<std::uint8_t>(~kUrlFlagExpand);
    queue.workCv.notify_all();
  }
  // Probes still in flight close with their records.
}

}  // namespace quon::download
