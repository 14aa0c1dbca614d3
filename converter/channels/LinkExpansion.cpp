// Link expansion: the links of a fetched hypertext or image map become new
// URL entries, each with the size its headers announce. Up to ten link
// requests are in flight ahead of the link being read, so that sizes arrive
// while earlier ones are read.
//
// Which entries a document adds, and at which level, must not depend on
// timing: a page linked from two pages of different levels belongs to the
// one a single worker would reach first. So documents add their links in
// the order of their items. Without a size budget the sizes are read as
// soon as the document is fetched, in parallel with other documents, and
// the links join the list at the document's turn, all at once under the
// lock. With a budget (shared by the whole queue) whether a link fits
// depends on what the documents before it added, so the whole expansion
// waits for its turn and adds link by link.
//
// New link items wait until every link of their document is in the list
// and the new entries have their settings (E, depth, budget): a child
// fetched before it had E would never be expanded.

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/channels/AnswerMemo.h"
#include "converter/channels/DocumentContent.h"
#include "converter/channels/DownloadQueueInternal.h"
#include "converter/channels/QhttpUrl.h"
#include "converter/channels/UrlSlots.h"

namespace quon::download {
namespace {

using Links = std::vector<std::optional<std::string>>;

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

Expander ReadExpanderLocked(const URLEntry& entry) {
  return {entry.text,   QHTTPClient_GetHost(entry.text), entry.level, entry.linkdepth, entry.maxsize,
          entry.disallowimages, entry.constraindomain};
}

// Every link of the document, simplified.
Links ReadLinks(const QHTTPRequest& request) {
  const auto body = QHTTPRequest_GetBody(request);
  auto read = QHTTPRequest_GetKind(request) == kQhttpKindImageMap ? ImageMap_getLinks(body)
                                                                  : Hypertext_getLinks(body, ContentForm::kReceived);
  return Links(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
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

// The size request of one link: sent to the server; or answered by a kept
// answer; or put off while another request asks for the same answer.
struct LinkProbe {
  bool asked = false;
  std::unique_ptr<QHTTPRequest> request;
  std::string key;                            // with shared answers
  AnswerMemo::Shared kept;
  std::unique_ptr<AnswerMemo::Ticket> ticket;  // this request asks for its key
  std::optional<std::int64_t> size;           // read ahead of its turn
};

void SendProbe(DownloadQueue& queue, LinkProbe& probe, const std::string& url) {
  probe.request = std::make_unique<QHTTPRequest>();
  InitRequest(queue, *probe.request);
  QHTTPRequest_Send(*probe.request, url, -1);  // a failed send reads as "no headers"
}

// Sends a link's request unless its answer is known or already asked for.
void AskLink(DownloadQueue& queue, LinkProbe& probe, const std::string& url) {
  probe.asked = true;
  if (SharesAnswers(queue, url)) {
    probe.key = AnswerMemo::KeyOf(url);
    if ((probe.kept = queue.memo->Find(probe.key))) return;
    if (!(probe.ticket = queue.memo->TryAsk(probe.key))) return;  // put off
  }
  SendProbe(queue, probe, url);
}

// Reads the answer of the link's own request: its content length + 1024
// when the headers were read, else 0. An answer asked for on behalf of
// others is read whole and kept.
std::int64_t ReadOwnAnswer(DownloadQueue& queue, LinkProbe& probe) {
  QHTTPRequest& request = *probe.request;
  probe.size = 0;
  const int headers = QHTTPRequest_ReadHeaders(request);
  if (headers == kQhttpOk) {
    probe.size = request.contentLength + kLinkSizeOverhead;
    if (probe.ticket && queue.memo->Fits(request.contentLength)) {
      const int result = QHTTPRequest_ReadBody(request);
      probe.ticket->Keep(std::move(request), result);
    }
  } else if (probe.ticket) {
    probe.ticket->Keep(request, headers);
  }
  probe.request.reset();
  probe.ticket.reset();
  return *probe.size;
}

// A link's size from a kept answer: a refusal has no headers to size it by.
std::int64_t KeptSize(const AnswerMemo::Answer& answer) {
  return answer.result == kQhttpOk ? answer.contentLength + kLinkSizeOverhead : 0;
}

// The size of link n; nullopt when Stop ended a wait.
std::optional<std::int64_t> ReadLinkSize(DownloadQueue& queue, std::vector<LinkProbe>& probes, std::size_t n,
                                         const std::string& url) {
  LinkProbe& probe = probes[n];
  if (probe.size) return probe.size;
  if (probe.kept) return KeptSize(*probe.kept);
  if (probe.request) return ReadOwnAnswer(queue, probe);
  // Put off while another request asked for the same answer. Before waiting
  // for it, this document's requests that others may be waiting for are
  // read, so that no two threads ever wait for each other.
  for (std::size_t i = n + 1; i < probes.size(); ++i) {
    if (probes[i].ticket && probes[i].request) ReadOwnAnswer(queue, probes[i]);
  }
  auto claim = queue.memo->Acquire(
      probe.key, [&queue] { return QHTTPClient_Cancelled() != 0 || queue.runState.load() == kDownloadStop; });
  if ((probe.kept = claim.answer)) return KeptSize(*probe.kept);
  if (!claim.ticket) return std::nullopt;
  probe.ticket = std::move(claim.ticket);  // that request failed: ask again
  SendProbe(queue, probe, url);
  return ReadOwnAnswer(queue, probe);
}

// Reads the sizes of the document's links in order (only the first 255, of
// the entry's host when asked), with up to ten requests ahead, and hands each
// to `take`, which returns false to end the reading. False when Stop ended
// it.
bool ProbeLinks(DownloadQueue& queue, const Expander& e, const Links& links, bool skipListed,
                const std::function<bool(const std::string& url, std::int64_t size)>& take) {
  const int count = static_cast<int>(links.size());
  std::vector<LinkProbe> probes(static_cast<std::size_t>(std::min(count, kMaxFollowedLinks)));
  int nextToAsk = 0;
  for (int j = 0; j < count; ++j) {
    if (queue.runState.load() == kDownloadStop) return false;
    while (nextToAsk < j + kProbeWindow && nextToAsk < count && nextToAsk < kMaxFollowedLinks) {
      const auto& link = links[static_cast<std::size_t>(nextToAsk)];
      if (link && !SameHostRequired(e, *link) && !(skipListed && InList(queue, *link))) {
        AskLink(queue, probes[static_cast<std::size_t>(nextToAsk)], *link);
      }
      ++nextToAsk;
    }
    if (j >= kMaxFollowedLinks || !probes[static_cast<std::size_t>(j)].asked) continue;
    const std::string& url = *links[static_cast<std::size_t>(j)];
    if (ReportProgress(queue, queue.options.fetchProgress, url, -1)) return false;
    const auto size = ReadLinkSize(queue, probes, static_cast<std::size_t>(j), url);
    if (!size) return false;
    probes[static_cast<std::size_t>(j)] = {};
    if (!take(url, *size)) return true;
  }
  // Requests still in flight close with their records.
  return true;
}

// A new entry for the link right after `after`, with a held item (or, when
// only its size is wanted, one that is downloaded at once). Null when the
// link is already in the list.
URLEntry* AddLinkLocked(DownloadQueue& queue, const Expander& e, URLEntry* after, const std::string& url,
                        std::int64_t size, std::vector<DownloadItem*>& held) {
  URLEntry* added = URLList_AddUnique(*queue.options.list, after, url);
  if (added == nullptr) return nullptr;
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
  return added;
}

// Gives this document's new entries their settings and lets their items go
// (or, after Stop, fails them), then the item goes to the finisher.
void FinishExpansionLocked(DownloadQueue& queue, DownloadItem& item, const Expander& e,
                           const std::vector<DownloadItem*>& held, bool stopped) {
  if (!stopped && queue.runState.load() != kDownloadStop) {
    // Documents add their links one at a time, so the entries still waiting
    // for settings are this document's own. The depth is absolute (level +
    // "Link Follow Depth"), so it is copied unchanged.
    for (DownloadItem* child : held) {
      URLEntry& entry = *child->entry;
      if ((entry.flags & kUrlFlagAwaitingSettings) == 0) continue;
      entry.flags &= static_cast<std::uint8_t>(~kUrlFlagAwaitingSettings);
      if (static_cast<std::int64_t>(entry.level) < e.linkdepth) {
        entry.flags |= kUrlFlagExpand;
        entry.linkdepth = e.linkdepth;
        entry.maxsize = e.maxsize;
        entry.disallowimages = e.disallowimages;
        entry.constraindomain = e.constraindomain;
        child->expansion = ExpansionStage::kPending;
      }
      if (child->state == kItemHeld) child->state = 0;
    }
  } else {
    for (DownloadItem* child : held) {
      if (child->state == kItemHeld) child->state = kItemFailedState;
    }
  }
  item.entry->flags &= static_cast<std::uint8_t>(~kUrlFlagExpand);
  SettleDownloadedLocked(queue, item);
}

// The links read ahead join the list after the entry, in the document's order.
void AddProbedLinksLocked(DownloadQueue& queue, DownloadItem& item) {
  const Expander e = ReadExpanderLocked(*item.entry);
  std::vector<DownloadItem*> held;
  URLEntry* after = item.entry;
  for (const ProbedLink& link : item.probedLinks) {
    if (URLEntry* added = AddLinkLocked(queue, e, after, link.url, link.size, held)) after = added;
  }
  item.probedLinks.clear();
  item.probedLinks.shrink_to_fit();
  FinishExpansionLocked(queue, item, e, held, false);
}

// The item has nothing (more) to expand.
void SettleLocked(DownloadQueue& queue, DownloadItem& item) {
  SettleDownloadedLocked(queue, item);
  AdvanceExpansionsLocked(queue);
}

}  // namespace

void AdvanceExpansionsLocked(DownloadQueue& queue) {
  if (queue.runState.load() == kDownloadStop) return;
  // By index: adding a document's links appends items, and a deque's
  // iterators do not outlive an append.
  const auto unsettled = [](const DownloadItem& i) { return i.expansion != ExpansionStage::kSettled; };
  for (std::size_t i = AdvanceMark(queue, queue.marks.unsettled, unsettled); i < queue.items.size(); ++i) {
    DownloadItem& item = *queue.items[i];
    switch (item.expansion) {
      case ExpansionStage::kSettled: continue;
      case ExpansionStage::kProbed: AddProbedLinksLocked(queue, item); continue;
      case ExpansionStage::kAwaitTurn:
        item.expansion = ExpansionStage::kTurn;
        queue.workCv.notify_all();
        return;
      default: return;  // not fetched yet, or its expansion still running
    }
  }
}

void ExpandLinks(DownloadQueue& queue, DownloadItem& item) {
  URLEntry& entry = *item.entry;
  const int kind = QHTTPRequest_GetKind(item.request);
  if (kind != kQhttpKindHypertext && kind != kQhttpKindImageMap) {
    std::lock_guard lock(queue.mutex);
    entry.flags &= static_cast<std::uint8_t>(~kUrlFlagExpand);
    SettleLocked(queue, item);
    return;
  }
  Expander e;
  {
    std::lock_guard lock(queue.mutex);
    e = ReadExpanderLocked(entry);
  }
  const Links links = e.linkdepth <= 0 || static_cast<std::int64_t>(e.level) > e.linkdepth ? Links{}
                                                                                            : ReadLinks(item.request);
  if (links.empty()) {
    std::lock_guard lock(queue.mutex);
    SettleLocked(queue, item);  // E stays
    return;
  }
  if (e.maxsize != 0) {
    bool runNow = false;
    {
      std::lock_guard lock(queue.mutex);
      item.expansion = ExpansionStage::kAwaitTurn;
      AdvanceExpansionsLocked(queue);
      if (item.expansion == ExpansionStage::kTurn) {
        item.expansion = ExpansionStage::kRunning;
        runNow = true;
      }
    }
    // Otherwise a worker runs it when its turn comes.
    if (runNow) RunExpansionInTurn(queue, item);
    return;
  }
  std::vector<ProbedLink> probed;
  const bool completed = ProbeLinks(queue, e, links, true, [&](const std::string& url, std::int64_t size) {
    probed.push_back({url, size});
    return true;
  });
  std::lock_guard lock(queue.mutex);
  if (!completed) {
    FinishExpansionLocked(queue, item, e, {}, true);
    return;
  }
  item.probedLinks = std::move(probed);
  item.expansion = ExpansionStage::kProbed;
  AdvanceExpansionsLocked(queue);
}

void RunExpansionInTurn(DownloadQueue& queue, DownloadItem& item) {
  Expander e;
  {
    std::lock_guard lock(queue.mutex);
    e = ReadExpanderLocked(*item.entry);
  }
  const Links links = ReadLinks(item.request);
  const std::int64_t budget = static_cast<std::int64_t>(e.maxsize) * 1024;
  std::vector<DownloadItem*> held;
  URLEntry* after = item.entry;
  const bool completed = ProbeLinks(queue, e, links, false, [&](const std::string& url, std::int64_t size) {
    std::lock_guard lock(queue.mutex);
    if (queue.linkBytes + size > budget) return false;  // the budget is spent: settle what was added
    if (URLEntry* added = AddLinkLocked(queue, e, after, url, size, held)) after = added;
    return true;
  });
  std::lock_guard lock(queue.mutex);
  FinishExpansionLocked(queue, item, e, held, !completed);
  AdvanceExpansionsLocked(queue);
}

}  // namespace quon::download
