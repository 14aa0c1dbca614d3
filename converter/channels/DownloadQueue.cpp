/*
 * Fetches the entries of a URL list on a pool of worker threads and writes their documents on one
 * finisher thread. All threads share the queue's mutex, item list and two condition variables.
 * Workers claim probe-ahead jobs, idle items or expansions whose turn has come, fetch through the
 * answer memo where allowed, and settle each item as downloaded or failed. The finisher writes
 * downloaded items strictly in list order through the writer callback. Create claims the
 * process-wide turn, starts the client and probes the server before any thread runs. Destroy
 * raises the run state, joins the threads, clears the queue's marks from the list and reports
 * failed pages.
 */
#include "converter/channels/DownloadQueue.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "converter/channels/DocCollection.h"
#include "converter/channels/DocumentMemo.h"
#include "converter/channels/DownloadQueueInternal.h"
#include "converter/channels/TransferMessages.h"
#include "converter/channels/TransferMemory.h"
#include "platform/log/Log.h"

namespace quon {
namespace {

// One queue at a time: two would share the URL list, the server and the
// cancel flag.
std::atomic<bool> queueRunning{false};

// A negative length gives 0, and one above the 32-bit range gives the 32-bit maximum.
std::uint32_t SizeOf(std::int64_t length) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(length, 0, std::numeric_limits<std::uint32_t>::max()));
}

bool Idle(const DownloadItem& item) { return item.state == 0; }
bool Held(const DownloadItem& item) { return (item.state & kItemHeld) != 0; }
bool Done(const DownloadItem& item) { return (item.state & kItemDone) != 0; }
// Downloaded, and not yet taken up or ended by the finisher.
bool ReadyToWrite(const DownloadItem& item) {
  return (item.state & kItemDownloaded) != 0 &&
         (item.state & (kItemWriting | kItemWritten | kItemFailed | kItemDone)) == 0;
}
// Work a worker may still get: an idle or held item, or one being fetched
// or expanded (its links may add items).
bool WorkRemainsLocked(DownloadQueue& queue) {
  // Only a state exactly equal to kItemTaken counts, meaning claimed but not yet settled.
  const auto busy = [](const DownloadItem& i) { return Idle(i) || Held(i) || i.state == kItemTaken; };
  // Work remains while the busy mark stops short of the end of the list.
  return download::AdvanceMark(queue, queue.marks.busy, busy) < queue.items.size();
}

// An item a worker may claim now, or later: idle or held, or an expansion
// that may still wait for its turn.
bool MayBeClaimed(const DownloadItem& item) {
  return Idle(item) || Held(item) || item.expansion == ExpansionStage::kPending ||
         item.expansion == ExpansionStage::kAwaitTurn || item.expansion == ExpansionStage::kTurn;
}

void MarkFailedLocked(DownloadQueue& queue, DownloadItem& item, int code) {
  // Settling the expansion as well lets AdvanceExpansionsLocked move past this item, and
  // ItemEndedLocked wakes the finisher.
  item.state = kItemFailedState;
  item.result = code;
  item.expansion = ExpansionStage::kSettled;
  download::AdvanceExpansionsLocked(queue);
  download::ItemEndedLocked(queue);
}

void FetchItem(DownloadQueue& queue, DownloadItem& item) {
  std::string url;
  // -1 sends no If-Modified-Since. Expansions are never sent conditionally, and neither are
  // entries without a modified time.
  int ifModifiedSince = -1;
  {
    std::lock_guard lock(queue.mutex);
    url = item.entry->text;
    if (item.entry->modifiedTime != 0 && (item.entry->flags & kUrlFlagExpand) == 0) {
      // For example, a reference time of 1000 and a modified time of 400 give 600.
      ifModifiedSince = queue.options.referenceTime - item.entry->modifiedTime;
    }
  }
  // A set stop flag fails the item as cancelled, which Destroy leaves out of the failed pages.
  if (download::ReportProgress(queue, queue.options.fetchProgress, url, item.position)) {
    std::lock_guard lock(queue.mutex);
    MarkFailedLocked(queue, item, kQhttpCancelled);
    return;
  }
  // The fetch runs outside the lock, and only this worker touches the item's request now.
  const int result = download::FetchAnswer(queue, item.request, url, ifModifiedSince);
  if (result != kQhttpOk) {
    // Only items at a non-negative position are logged. Destroy applies the same test to the pages
    // it reports.
    if (item.position >= 0) log::DiagnosticF("fetching %s failed with code %d\n", url.c_str(), result);
    std::lock_guard lock(queue.mutex);
    MarkFailedLocked(queue, item, result);
    return;
  }
  // Runs outside the lock, so MakeCollectionPrepare can build the document before the item's turn
  // to be written.
  if (queue.options.prepare) queue.options.prepare(item);
  {
    std::lock_guard lock(queue.mutex);
    // The size comes from the answer only when the entry did not already have one.
    if (item.entry->size == 0) item.entry->size = SizeOf(item.request.contentLength);
    item.fetched = true;
    if ((item.entry->flags & kUrlFlagExpand) == 0) {
      download::SettleDownloadedLocked(queue, item);
      download::AdvanceExpansionsLocked(queue);
      return;
    }
  }
  // Expanded items are settled by ExpandLinks, outside the lock, instead of here.
  download::ExpandLinks(queue, item);
}

void WorkerThread(DownloadQueue& queue) {
  for (;;) {
    DownloadItem* item = nullptr;
    bool expansion = false;
    std::optional<ProbeAhead> probeAhead;
    {
      std::unique_lock lock(queue.mutex);
      for (;;) {
        const std::uint8_t run = queue.runState.load();
        if (run == kDownloadStop) return;
        // Probing ahead comes first, for half the workers: it is what
        // expansions further down the list will wait for, while most items
        // in turn find their answers kept.
        if (!queue.probeAhead.empty() && !queue.probeAheadOff &&
            2 * queue.probingAhead < static_cast<int>(queue.threads.size())) {
          // With 4 threads, a fifth probe is refused once 2 are running, since 2*2 is not below 4.
          probeAhead = std::move(queue.probeAhead.front());
          queue.probeAhead.pop_front();
          ++queue.probingAhead;
          break;
        }
        // The first idle item (or expansion whose turn has come) in list
        // order, claimed under the lock so that no two workers run one
        // request.
        const std::size_t from = download::AdvanceMark(queue, queue.marks.claimable, MayBeClaimed);
        // The search starts at the claimable mark, which is moved past items that can never be
        // claimed again.
        const auto it = std::find_if(queue.items.begin() + static_cast<std::ptrdiff_t>(from), queue.items.end(),
                                     [](const auto& i) { return Idle(*i) || i->expansion == ExpansionStage::kTurn; });
        if (it != queue.items.end()) {
          item = it->get();
          // Anything found that is not idle is an expansion whose turn has come.
          expansion = !Idle(*item);
          if (expansion) item->expansion = ExpansionStage::kRunning;
          else item->state = kItemTaken;
          break;
        }
        // Under finish, a worker ends only when no work remains. Until then it waits, since
        // running fetches and expansions may still add items.
        if (run == kDownloadFinish && !WorkRemainsLocked(queue)) return;
        queue.workCv.wait(lock);
      }
    }
    if (probeAhead) {
      download::RunProbeAhead(queue, *probeAhead);
      std::lock_guard lock(queue.mutex);
      // The count drops under the lock, since the claim test above reads it under the same lock.
      --queue.probingAhead;
      continue;
    }
    if (expansion) download::RunExpansionInTurn(queue, *item);
    else FetchItem(queue, *item);
  }
}

void FinisherThread(DownloadQueue& queue) {
  for (;;) {
    DownloadItem* item = nullptr;
    {
      std::unique_lock lock(queue.mutex);
      for (;;) {
        const std::uint8_t run = queue.runState.load();
        if (run == kDownloadStop) return;
        // Documents are written in list order, so that the same pages give
        // the same archive however the fetches interleave.
        const auto it = queue.items.begin() + static_cast<std::ptrdiff_t>(download::AdvanceMark(
                                                   queue, queue.marks.unwritten, [](const auto& i) { return !Done(i); }));
        // The finisher alone turns finish into stop, and only once every item is done, which wakes
        // all waiting workers to end.
        if (it == queue.items.end() && run == kDownloadFinish) {
          download::RaiseRunStateLocked(queue, kDownloadStop);
          return;
        }
        // Only the first unfinished item is considered, so a later ready item waits behind it and
        // the write order stays fixed.
        if (it != queue.items.end() && ReadyToWrite(**it)) {
          item = it->get();
          item->state |= kItemWriting;
          // The entry is copied under the lock so the writer can use it unlocked. Clearing the
          // links keeps the copy from reaching into the list.
          item->snapshot = *item->entry;
          item->snapshot.prev = item->snapshot.next = nullptr;
          break;
        }
        queue.finishCv.wait(lock);
      }
    }
    // A stop reported here does not skip the item: it is still written, and the loop then ends on
    // the next check.
    download::ReportProgress(queue, queue.options.writeProgress, item->snapshot.text, item->position);
    if (queue.options.writer) queue.options.writer(queue, *item);
    // No other thread touches the request of an item being written.
    QHTTPRequest_Free(item->request);
    item->document.reset();
    item->documentRecords.reset();
    std::lock_guard lock(queue.mutex);
    // Written and done together move the unwritten mark past this item on the next pass.
    item->state = static_cast<std::uint8_t>((item->state & ~kItemWriting) | kItemWritten | kItemDone);
  }
}

// Frees what Create set up before its threads ran.
void Release(DownloadQueue& queue) {
  QHTTPClient_Shutdown();
  // Only the queue that claimed the turn gives it back.
  if (queue.ownsTurn) queueRunning.store(false);
  queue.ownsTurn = false;
}

}  // namespace

namespace download {

void RaiseRunStateLocked(DownloadQueue& queue, std::uint8_t to) {
  std::uint8_t current = queue.runState.load();
  // The run state only rises. Asking for finish after stop leaves stop. Both condition variables
  // are woken either way.
  while (current < to && !queue.runState.compare_exchange_weak(current, to)) {
  }
  queue.workCv.notify_all();
  queue.finishCv.notify_all();
}

void RaiseRunState(DownloadQueue& queue, std::uint8_t to) {
  std::lock_guard lock(queue.mutex);
  RaiseRunStateLocked(queue, to);
}

bool ReportProgress(DownloadQueue& queue, const DownloadProgress& progress, std::string_view url, int position) {
  if (progress) progress(url, position);
  // True only when a stop flag exists and is set, and the whole queue is then stopped.
  if (queue.options.stop == nullptr || queue.options.stop->load() == 0) return false;
  RaiseRunState(queue, kDownloadStop);
  return true;
}

void SettleDownloadedLocked(DownloadQueue& queue, DownloadItem& item) {
  item.expansion = ExpansionStage::kSettled;
  item.state = kItemDownloaded;
  ItemEndedLocked(queue);
}

void ItemEndedLocked(DownloadQueue& queue) {
  // There is one finisher thread, so waking one waiter is enough.
  queue.finishCv.notify_one();
  // Workers that wait for the end of all work may now end. Waking them for
  // every item of a large transfer would cost more than the items.
  if (queue.runState.load() == kDownloadFinish && !WorkRemainsLocked(queue)) queue.workCv.notify_all();
}

void ItemsClaimableLocked(DownloadQueue& queue, std::size_t count) {
  // Waking more workers than exist gains nothing, so past the thread count everyone is woken;
  // otherwise one per new item.
  if (count >= queue.threads.size()) {
    queue.workCv.notify_all();
    return;
  }
  for (std::size_t i = 0; i < count; ++i) queue.workCv.notify_one();
}

bool SharesAnswers(const DownloadQueue& queue, std::string_view url) {
  // An address too long to send gets the client's error, as it would alone.
  return queue.memo != nullptr && QHTTPRequest_Format(QHTTPRequest{}, url, -1).has_value();
}

int FetchAnswer(DownloadQueue& queue, QHTTPRequest& request, const std::string& url, int ifModifiedSince) {
  // Conditional requests, and queues without a memo, always fetch for themselves.
  if (ifModifiedSince != -1 || !SharesAnswers(queue, url)) return QHTTPRequest_Run(request, url, ifModifiedSince);
  const std::string key = AnswerMemo::KeyOf(url);
  // Acquire gives either a kept answer, a ticket to fetch it for everyone, or neither when the
  // wait was cancelled.
  const auto claim = queue.memo->Acquire(
      key, [&queue] { return QHTTPClient_Cancelled() != 0 || queue.runState.load() == kDownloadStop; });
  if (claim.answer) return AnswerMemo_apply(claim.answer, request);
  if (!claim.ticket) return kQhttpCancelled;
  const int result = QHTTPRequest_Run(request, url, ifModifiedSince);
  // The result, failure included, goes to the memo through the ticket.
  claim.ticket->KeepShared(request, result);
  return result;
}

void InitRequest(const DownloadQueue& queue, QHTTPRequest& request) {
  QHTTPRequest_Init(request);
  const auto& o = queue.options;
  if (o.publisherHost) QHTTPRequest_SetServer(request, o.publisherHost->c_str(), o.publisherPort);
  QHTTPRequest_SetDepth(request, o.depthMask);
  if (o.deviceId) QHTTPRequest_SetDeviceID(request, o.deviceId->c_str());
  request.connectTimeoutMs = o.connectTimeoutMs;
  request.idleTimeoutMs = o.idleTimeoutMs;
}

DownloadItem* AddItemLocked(DownloadQueue& queue, URLEntry* entry, std::int8_t position) {
  auto item = std::make_unique<DownloadItem>();
  item->entry = entry;
  item->position = position;
  // Expanded entries start pending, so they wait for their turn after the fetch.
  if (entry->flags & kUrlFlagExpand) item->expansion = ExpansionStage::kPending;
  if (position >= 0 && (entry->flags & kUrlFlagExpand) != 0) {
    // The caller's own expansions give every expansion its settings.
    const std::array<std::int32_t, 4> settings = {entry->linkdepth, entry->maxsize, entry->disallowimages,
                                                  entry->constraindomain};
    // The first expansion the caller adds fixes the settings for the queue.
    if (!queue.expansionSettings) queue.expansionSettings = settings;
    // Any later caller expansion with other settings, or any with a nonzero maxsize, turns probing
    // ahead off for the rest of the queue.
    if (*queue.expansionSettings != settings || entry->maxsize != 0) queue.probeAheadOff = true;
  }
  InitRequest(queue, item->request);
  queue.items.push_back(std::move(item));
  return queue.items.back().get();
}

}  // namespace download

std::unique_ptr<DownloadQueue> DownloadQueue_Create(DownloadQueueOptions options) {
  auto queue = std::make_unique<DownloadQueue>();
  queue->options = std::move(options);
  const auto& o = queue->options;
  bool expected = false;
  // A second queue while one runs is refused with a connect error and claims nothing.
  if (!queueRunning.compare_exchange_strong(expected, true)) {
    log::Diagnostic("a transfer is already running\n");
    ShowTransferError(kQhttpConnectFailed, o.quiet, o.messages);
    return nullptr;
  }
  queue->ownsTurn = true;
  BoundMallocArenas();
  if (o.shareAnswers) queue->memo = std::make_unique<AnswerMemo>();
  const bool publisher = o.publisherHost.has_value();
  const int started =
      QHTTPClient_Startup(publisher, o.proxyHost ? o.proxyHost->c_str() : nullptr, o.proxyHost ? o.proxyPort : 0);
  // A server that cannot listen (another converter holds its port) is never
  // probed: the probe would reach the other program's server.
  int probe = started == kQhttpConnectFailed ? kQhttpConnectFailed : 0;
  if (probe == 0) {
    probe = QHTTPClient_Probe(publisher ? o.publisherHost->c_str() : nullptr, o.publisherPort, o.connectTimeoutMs);
  }
  if (probe != 0) {
    // Shutdown is only needed when startup did not fail.
    if (started != kQhttpConnectFailed) QHTTPClient_Shutdown();
    queueRunning.store(false);
    queue->ownsTurn = false;
    ShowTransferError(probe, o.quiet, o.messages);
    return nullptr;
  }
  try {
    // At least one worker runs even when workerCount is zero or negative, plus the finisher.
    for (int i = 0; i < std::max(1, o.workerCount); ++i) {
      queue->threads.emplace_back(WorkerThread, std::ref(*queue));
    }
    queue->threads.emplace_back(FinisherThread, std::ref(*queue));
  } catch (const std::system_error& e) {
    log::DiagnosticF("cannot start the transfer's threads: %s\n", e.what());
    // Threads that did start are stopped and joined before the turn and client are released.
    download::RaiseRunState(*queue, kDownloadStop);
    for (auto& t : queue->threads) t.join();
    Release(*queue);
    ShowTransferError(1, o.quiet, o.messages);
    return nullptr;
  }
  return queue;
}

DownloadItem* DownloadQueue_AddItem(DownloadQueue& queue, URLEntry* entry) {
  std::lock_guard lock(queue.mutex);
  // Items added by the caller take position 0, so their failures are logged and reported.
  DownloadItem* item = download::AddItemLocked(queue, entry, 0);
  queue.workCv.notify_one();
  return item;
}

bool DownloadQueue_RemoveItem(DownloadQueue& queue, DownloadItem* item) {
  std::lock_guard lock(queue.mutex);
  const auto it = std::find_if(queue.items.begin(), queue.items.end(), [&](const auto& i) { return i.get() == item; });
  // Only idle or done items can be removed, since no thread holds them.
  if (it == queue.items.end() || !(Idle(*item) || (item->state & kItemDone) != 0)) return false;
  const auto index = static_cast<std::size_t>(it - queue.items.begin());
  for (std::size_t* mark : {&queue.marks.claimable, &queue.marks.busy, &queue.marks.unsettled, &queue.marks.unwritten}) {
    // Marks past the removed index shift down by one: removing index 2 moves a mark of 5 to 4.
    if (index < *mark) --*mark;
  }
  queue.items.erase(it);
  download::AdvanceExpansionsLocked(queue);
  queue.finishCv.notify_all();
  queue.workCv.notify_all();
  return true;
}

void DownloadQueue_SetEntrySlot(DownloadQueue& queue, DownloadItem& item, std::int32_t slot) {
  std::lock_guard lock(queue.mutex);
  item.entry->slot = slot;
  item.snapshot.slot = slot;
}

DownloadSummary DownloadQueue_Destroy(std::unique_ptr<DownloadQueue> queue, std::uint8_t mode) {
  DownloadSummary summary;
  if (queue == nullptr) return summary;
  // Stop means at once: requests waiting for an answer end too.
  if (mode >= kDownloadStop) QHTTPClient_SetCancel(1);
  download::RaiseRunState(*queue, mode);
  for (auto& t : queue->threads) t.join();
  queue->threads.clear();

  const auto& o = queue->options;
  summary.stopped = (o.stop != nullptr && o.stop->load() != 0) || mode >= kDownloadStop;
  if (o.list != nullptr) {
    for (URLEntry* e = o.list->head; e != nullptr; e = e->next) {
      // Entries the queue added lose both that mark and the expand flag, so a later queue treats
      // them as plain entries.
      if (e->flags & kUrlFlagAddedByQueue) e->flags &= static_cast<std::uint8_t>(~(kUrlFlagAddedByQueue | kUrlFlagExpand));
      // A stale mark would give an entry of a later queue E for good.
      e->flags &= static_cast<std::uint8_t>(~kUrlFlagAwaitingSettings);
    }
  }
  for (const auto& item : queue->items) {
    if (item->fetched) ++summary.fetched;
    // Cancelled and not-modified results are not counted as failures.
    if (item->position >= 0 && (item->state & kItemFailed) != 0 && item->result != kQhttpCancelled &&
        item->result != kQhttpNotModified) {
      summary.failedPages.push_back({item->entry->text, item->result});
    }
  }
  queue->items.clear();
  queue->memo.reset();
  // Clearing prepare drops the DocumentMemo held by its closure.
  queue->options.prepare = nullptr;  // and the documents it keeps
  Release(*queue);
  ReleaseFreedMemory();
  // A stopped transfer reports no failed pages.
  if (summary.stopped) summary.failedPages.clear();
  if (!o.quiet && o.messages != nullptr && !summary.failedPages.empty()) {
    std::string text;
    for (const auto& f : summary.failedPages) {
      if (!text.empty()) text += "\n\n";
      text += FailedFetchMessage(f.url, f.code);
    }
    o.messages->ShowMessage(kTransferErrorTitle, text);
  }
  return summary;
}

DownloadWriter MakeCollectionWriter(DocCollection& collection) {
  return [&collection](DownloadQueue& queue, DownloadItem& item) {
    // Slot -1 is written to both the entry and the snapshot before the document is made.
    DownloadQueue_SetEntrySlot(queue, item, -1);
    // Only level-0 entries start a document.
    const bool start = item.snapshot.level == 0;
    // Prepared items carry a ready document, or none when the content gave none. Others are built
    // here from the request.
    if (item.prepared) {
      AddDocumentDatabase(std::move(item.document), item.snapshot, queue.counters, &collection, start,
                          item.documentSource, std::move(item.documentRecords));
    } else {
      WriteDocumentDatabase(item.request, item.snapshot, queue.counters, 0, &collection, start);
    }
  };
}

DownloadPrepare MakeCollectionPrepare() {
  // One memo is shared by every copy of the callback, so items that share an answer also share its
  // records.
  auto memo = std::make_shared<DocumentMemo>();
  return [memo](DownloadItem& item) {
    auto made = memo->Make(item.request);
    item.document = std::move(made.pdb);
    item.documentRecords = std::move(made.records);
    // Documents made from one kept answer hold the same records.
    item.documentSource = item.request.sharedBodyId;
    item.prepared = true;
  };
}

}  // namespace quon
