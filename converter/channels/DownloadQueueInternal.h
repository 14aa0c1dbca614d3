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

// Appends an item for the entry; the caller holds the lock.
DownloadItem* AddItemLocked(DownloadQueue& queue, URLEntry* entry, std::int8_t position);

// Expands the links of a fetched item whose entry has E (the caller counted
// the expansion in queue.expansions). Runs outside the lock.
void ExpandLinks(DownloadQueue& queue, DownloadItem& item);

}  // namespace quon::download
