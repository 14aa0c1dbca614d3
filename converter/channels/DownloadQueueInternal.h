#pragma once
// What the download queue's threads share inside the channels library.

#include <mutex>
#include <string_view>

#include "converter/channels/DownloadQueue.h"

namespace quon::download {

// Raises the run state (never lowers it) and wakes every waiting thread.
void RaiseRunState(DownloadQueue& queue, std::uint8_t to);
// The same with the queue's lock already held by the caller.
void RaiseRunStateLocked(DownloadQueue& queue, std::uint8_t to);

// Calls the progress callback, then looks at the user's Stop; true (and the
// run state raised to stop) when Stop was pressed.
bool ReportProgress(DownloadQueue& queue, const DownloadProgress& progress, std::string_view url, int position);

// A request set up like every request of the queue.
void InitRequest(const DownloadQueue& queue, QHTTPRequest& request);

// Whether the request for `url` may take a kept answer (the queue keeps
// answers, and the address can be sent at all).
bool SharesAnswers(const DownloadQueue& queue, std::string_view url);
// Runs a fetch, through the queue's kept answers when it keeps them.
int FetchAnswer(DownloadQueue& queue, QHTTPRequest& request, const std::string& url, int ifModifiedSince);

// Moves `mark` past the items for which `open` is false and returns it; the
// caller holds the lock.
template <class Open>
std::size_t AdvanceMark(const DownloadQueue& queue, std::size_t& mark, Open open) {
  while (mark < queue.items.size() && !open(*queue.items[mark])) ++mark;
  return mark;
}

// Probes the links of a page queued for probing ahead, outside the lock;
// any of its links that will be expanded in turn are queued next.
void RunProbeAhead(DownloadQueue& queue, const ProbeAhead& page);

// Appends an item for the entry; the caller holds the lock.
DownloadItem* AddItemLocked(DownloadQueue& queue, URLEntry* entry, std::int8_t position);

// The item is fetched and has nothing (more) to expand: it goes to the
// finisher. The caller holds the lock and then calls AdvanceExpansionsLocked.
void SettleDownloadedLocked(DownloadQueue& queue, DownloadItem& item);
// Wakes the finisher for an item that was downloaded or failed, and the
// workers when that was the last work. The caller holds the lock.
void ItemEndedLocked(DownloadQueue& queue);
// Wakes workers for `count` items that became claimable. The caller holds
// the lock.
void ItemsClaimableLocked(DownloadQueue& queue, std::size_t count);

// Expands the links of a fetched item whose entry has E. Runs outside the
// lock. The item stays taken until its links have joined the list, which
// happens at its turn (every earlier item settled), possibly later and on
// another thread.
void ExpandLinks(DownloadQueue& queue, DownloadItem& item);
// Runs an expansion with a size budget whose turn has come (the caller set
// it running). Outside the lock.
void RunExpansionInTurn(DownloadQueue& queue, DownloadItem& item);
// From the first item on, adds the probed links of each item whose turn has
// come and hands the turn to a waiting budget expansion. The caller holds
// the lock.
void AdvanceExpansionsLocked(DownloadQueue& queue);

}  // namespace quon::download
