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
#include "converter/channels/DownloadQueueInternal.h"
#include "converter/channels/LinkProbes.h"
#include "converter/channels/QhttpUrl.h"
#include "converter/channels/UrlSlots.h"

namespace quon::download {
namespace {

// A new entry for the link right after `after`, with a held item (or, when
// only its size is wanted, one that is downloaded at once). Null when the
// link is already in the list. `slots` are the slots the list's entries
// hold; the new entry's is added.
URLEntry* AddLinkLocked(DownloadQueue& queue, const Expander& e, URLEntry* after, const std::string& url,
                        std::int64_t size, std::vector<DownloadItem*>& held, UrlSlotSet& slots) {
  URLEntry* added = URLList_AddUnique(*queue.options.list, after, url);
  if (added == nullptr) return nullptr;
  added->flags |= kUrlFlagLinkAdded | kUrlFlagAwaitingSettings | kUrlFlagAddedByQueue;
  added->size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::uint32_t>::max()));
  added->level = e.level + 1;
  // A new entry holds slot 0 until it has its own.
  slots.set(0);
  AllocateUrlSlot(nullptr, 0, url, slots, false, added->slot);
  if (added->slot >= 0 && static_cast<std::size_t>(added->slot) < kUrlSlotCount) {
    slots.set(static_cast<std::size_t>(added->slot));
  }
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
  std::size_t released = 0;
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
      if (child->state == kItemHeld) {
        child->state = 0;
        ++released;
      }
    }
  } else {
    for (DownloadItem* child : held) {
      if (child->state == kItemHeld) child->state = kItemFailedState;
    }
  }
  item.entry->flags &= static_cast<std::uint8_t>(~kUrlFlagExpand);
  ItemsClaimableLocked(queue, released);
  SettleDownloadedLocked(queue, item);
}

// The links read ahead join the list after the entry, in the document's order.
void AddProbedLinksLocked(DownloadQueue& queue, DownloadItem& item) {
  const Expander e = ReadExpanderLocked(*item.entry);
  std::vector<DownloadItem*> held;
  URLEntry* after = item.entry;
  // Nothing else changes the list while the lock is held: its slots are
  // read once for the whole document (and not at all for a document that
  // adds nothing, as most fragments of a page).
  UrlSlotSet slots;
  if (!item.probedLinks.empty()) slots = HeldUrlSlots(*queue.options.list);
  for (const ProbedLink& link : item.probedLinks) {
    if (URLEntry* added = AddLinkLocked(queue, e, after, link.url, link.size, held, slots)) after = added;
  }
  item.probedLinks.clear();
  item.probedLinks.shrink_to_fit();
  FinishExpansionLocked(queue, item, e, held, false);
}

// Queues the links of a document at `level` - 1 for probing ahead when they
// will be expanded themselves. Each page once.
void QueueProbeAheadLocked(DownloadQueue& queue, std::uint32_t level, std::int32_t linkdepth,
                           const std::vector<std::string>& links) {
  if (queue.probeAheadOff || queue.memo == nullptr || static_cast<std::int64_t>(level) >= linkdepth) return;
  for (const std::string& url : links) {
    if (queue.probedAhead.insert(AnswerMemo::KeyOf(url)).second) queue.probeAhead.push_back({url, level});
  }
  queue.workCv.notify_all();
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
  const auto shared = e.linkdepth <= 0 || static_cast<std::int64_t>(e.level) > e.linkdepth
                          ? std::make_shared<const Links>()
                          : LinksOf(queue, item.request);
  const Links& links = *shared;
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
  const bool completed = ProbeLinks(queue, e, links, true, true, [&](const std::string& url, std::int64_t size) {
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
  std::vector<std::string> urls;
  urls.reserve(item.probedLinks.size());
  for (const ProbedLink& link : item.probedLinks) urls.push_back(link.url);
  QueueProbeAheadLocked(queue, e.level + 1, e.linkdepth, urls);
  AdvanceExpansionsLocked(queue);
}

void RunExpansionInTurn(DownloadQueue& queue, DownloadItem& item) {
  Expander e;
  {
    std::lock_guard lock(queue.mutex);
    e = ReadExpanderLocked(*item.entry);
  }
  const auto links = LinksOf(queue, item.request);
  const std::int64_t budget = static_cast<std::int64_t>(e.maxsize) * 1024;
  std::vector<DownloadItem*> held;
  URLEntry* after = item.entry;
  const bool completed = ProbeLinks(queue, e, *links, false, true, [&](const std::string& url, std::int64_t size) {
    std::lock_guard lock(queue.mutex);
    if (queue.linkBytes + size > budget) return false;  // the budget is spent: settle what was added
    UrlSlotSet slots = HeldUrlSlots(*queue.options.list);
    if (URLEntry* added = AddLinkLocked(queue, e, after, url, size, held, slots)) after = added;
    return true;
  });
  std::lock_guard lock(queue.mutex);
  FinishExpansionLocked(queue, item, e, held, !completed);
  AdvanceExpansionsLocked(queue);
}

// Probing ahead. A document's links join the list only at its turn, so the
// expansions of its links would wait for every document before it. But
// while every expansion has the same settings and no size budget, a link
// that a document at level n < depth - 1 finds new is sure to be expanded
// with those settings, whoever adds it (at level n + 1 or less), and each
// of its own links then either joins the list or is already an entry: the
// queue asks for each of those pages anyway. So idle workers ask for them
// early, and the expansions find the answers kept. Nothing here touches the
// list.
void RunProbeAhead(DownloadQueue& queue, const ProbeAhead& page) {
  // Answers kept past half the budget might push out ones still to be used.
  if (queue.memo == nullptr || !queue.memo->HalfEmpty()) return;
  const AnswerMemo::Shared answer = queue.memo->Find(AnswerMemo::KeyOf(page.url));
  if (answer == nullptr || answer->result != kQhttpOk ||
      (answer->contentKind != kQhttpKindHypertext && answer->contentKind != kQhttpKindImageMap)) {
    return;
  }
  Expander e;
  {
    std::lock_guard lock(queue.mutex);
    if (queue.probeAheadOff || !queue.expansionSettings) return;
    const auto& settings = *queue.expansionSettings;
    e = {page.url, QHTTPClient_GetHost(page.url), page.level, settings[0], settings[1], settings[2], settings[3]};
  }
  const auto links = LinksOf(queue, answer);
  // Only the links an expansion follows; a long list in parts, handed to
  // other idle workers first.
  constexpr int kPart = 32;
  const int followed = std::min(static_cast<int>(links->size()), kMaxFollowedLinks);
  int count = page.count;
  if (count == 0) {
    count = std::min(followed, kPart);
    std::lock_guard lock(queue.mutex);
    for (int first = (followed - 1) / kPart * kPart; first >= kPart; first -= kPart) {
      queue.probeAhead.push_front({page.url, page.level, first, std::min(kPart, followed - first)});
    }
    queue.workCv.notify_all();
  }
  const Links part(links->begin() + page.first, links->begin() + page.first + count);
  std::vector<std::string> probed;
  ProbeLinks(queue, e, part, true, false, [&](const std::string& url, std::int64_t) {
    probed.push_back(url);
    return true;
  });
  std::lock_guard lock(queue.mutex);
  QueueProbeAheadLocked(queue, page.level + 1, e.linkdepth, probed);
}

}  // namespace quon::download
