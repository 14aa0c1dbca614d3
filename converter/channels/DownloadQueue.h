#pragma once
// The download queue: fetches URL entries through the QHTTP client with a
// pool of worker threads, expands the links of entries flagged E into new
// entries (down to their link depth, within their size budget and, when
// asked, their host), and hands every fetched document to a writer on one
// finisher thread. The queue owns the client's life and so the built-in
// server's: both start with Create and stop with Destroy.
//
// Use around one transfer (off the GUI thread):
//   auto queue = DownloadQueue_Create(options);   // null: the reason was shown
//   if (queue) {
//     DownloadQueue_AddItem(*queue, entry);       // for each entry to fetch
//     DownloadQueue_Destroy(std::move(queue), kDownloadFinish);
//   }
// While it runs, the queue's threads change the URL list (new entries, sizes,
// flags, slots) under the queue's lock; the caller leaves the list alone
// until Destroy has returned. One queue runs at a time in a process.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "converter/channels/AnswerMemo.h"
#include "converter/channels/DocumentWriter.h"
#include "converter/channels/QhttpClient.h"
#include "converter/channels/UrlList.h"
#include "converter/pdb/PDB.h"

namespace quon {

class TransferMessageSink;
struct DocCollection;
struct DownloadQueue;

// Run states, only ever raised.
inline constexpr std::uint8_t kDownloadRunning = 0;
inline constexpr std::uint8_t kDownloadFinish = 1;  // end once all work is done
inline constexpr std::uint8_t kDownloadStop = 2;    // end at once

// Item state bits; 0 is idle.
inline constexpr std::uint8_t kItemTaken = 0x01;
inline constexpr std::uint8_t kItemDownloaded = 0x02;
inline constexpr std::uint8_t kItemWriting = 0x04;
inline constexpr std::uint8_t kItemWritten = 0x08;
inline constexpr std::uint8_t kItemFailed = 0x10;
inline constexpr std::uint8_t kItemDone = 0x20;
// A link item waiting for its expander to give it its settings.
inline constexpr std::uint8_t kItemHeld = 0x40;
inline constexpr std::uint8_t kItemFailedState = 0x31;
inline constexpr std::uint8_t kItemFinishedState = 0x2A;

// How far ahead link expansion probes, and how many links of one document
// it follows.
inline constexpr int kProbeWindow = 10;
inline constexpr int kMaxFollowedLinks = 255;
// Added to a link's content length to make its size.
inline constexpr std::int64_t kLinkSizeOverhead = 1024;

// Where an item stands in link expansion. New entries join the list one
// document at a time, in the order of the items, whatever order the threads
// finish their fetches and probes in: an item whose expansion is not yet
// settled holds back the entries of every item after it, so the list (and
// with it every entry's level) is the one a single worker would build.
enum class ExpansionStage : std::uint8_t {
  kSettled,     // adds nothing more (no E, failed, not expandable, or done)
  kPending,     // E: expands once fetched
  kProbed,      // the link sizes are read and wait for the item's turn
  kAwaitTurn,   // a size budget: the whole expansion waits for its turn
  kTurn,        // its turn has come; a worker may run it
  kRunning,     // a worker runs it
};

// A page that will be expanded, whose own links idle workers may probe
// before its entry's turn, and the level its entry will have. A page's
// links are probed in parts, by several workers: `first` link on,
// `count` links (0: all).
struct ProbeAhead {
  std::string url;
  std::uint32_t level = 0;
  int first = 0;
  int count = 0;
};

// A link of a document and the size its headers announced, kept until the
// document's turn to add its links.
struct ProbedLink {
  std::string url;
  std::int64_t size = 0;
};

struct DownloadItem {
  URLEntry* entry = nullptr;  // owned by the URL list
  std::uint8_t state = 0;
  std::int8_t position = 0;   // 0 for the caller's items, -1 for link-added ones
  QHTTPRequest request;
  // The result of the item's fetch, and whether it ran and succeeded.
  int result = 0;
  bool fetched = false;
  ExpansionStage expansion = ExpansionStage::kSettled;
  std::vector<ProbedLink> probedLinks;
  // For the writer: the entry as it was when the finisher took the item.
  URLEntry snapshot;
  // What the queue's `prepare` made of the item's document (null: no
  // document), once `prepared`.
  bool prepared = false;
  std::unique_ptr<PDB> document;
  std::uint64_t documentSource = 0;              // see DocNode::recordsSource
  std::shared_ptr<const PDB> documentRecords;    // see DocNode::sharedRecords
};

// (URL, position): a worker before each fetch, link expansion before each
// link (position -1), the finisher before each write.
using DownloadProgress = std::function<void(std::string_view url, int position)>;
// Called on the finisher thread for each fetched item; it may read the
// item's request and snapshot but not free them.
using DownloadWriter = std::function<void(DownloadQueue& queue, DownloadItem& item)>;
// Called, when set, by the worker that fetched an item, outside the lock and
// before the item goes to the finisher: the part of the writer's work that
// does not depend on the order of the documents, done while other items are
// still being fetched. It reads the item's request and may fill `prepared`
// and `document`.
using DownloadPrepare = std::function<void(DownloadItem& item)>;

struct DownloadQueueOptions {
  // A remote publisher server; none: the built-in server (started here).
  std::optional<std::string> publisherHost;
  int publisherPort = 80;
  int depthMask = 137;                    // colour-depth mask of every request
  std::optional<std::string> deviceId;
  std::int32_t referenceTime = 0;         // base of If-Modified-Since values
  int workerCount = 10;
  DownloadProgress fetchProgress;
  DownloadProgress writeProgress;
  DownloadWriter writer;
  DownloadPrepare prepare;
  // The user's Stop (set by the progress window's client); checked after
  // every progress callback.
  const std::atomic<std::uint8_t>* stop = nullptr;
  URLList* list = nullptr;
  std::optional<std::string> proxyHost;   // upstream proxy of the built-in server
  int proxyPort = 0;
  DocCollection* writerContext = nullptr;
  bool quiet = false;                     // no messages
  TransferMessageSink* messages = nullptr;
  // Ask the server about once per page: its answers are kept for the
  // queue's life and shared by probes and fetches of every address with the
  // same key (AnswerMemo). Off, every probe and fetch asks the server.
  bool shareAnswers = true;
  // Limits of every request (tests shorten them).
  int connectTimeoutMs = kQhttpDefaultConnectTimeoutMs;
  int idleTimeoutMs = kQhttpDefaultIdleTimeoutMs;
};

// What a finished queue leaves behind for its caller.
struct DownloadSummary {
  bool stopped = false;  // ended by Stop (or Destroy with kDownloadStop)
  // The caller's own items (position 0) that could not be fetched.
  struct Failure {
    std::string url;
    int code = 0;
  };
  std::vector<Failure> failedPages;
  std::size_t fetched = 0;  // items fetched successfully
};

struct DownloadQueue {
  DownloadQueueOptions options;
  std::mutex mutex;
  std::condition_variable workCv;    // an idle item, released items, a new run state
  std::condition_variable finishCv;  // a downloaded or failed item, a new run state
  std::atomic<std::uint8_t> runState{kDownloadRunning};
  std::int64_t linkBytes = 0;        // sizes given to link-added entries (the budget)
  std::deque<std::unique_ptr<DownloadItem>> items;
  // Where the walks over the items start, so that a transfer of thousands
  // of items does not walk them all for each one: every item before a mark
  // is past what that walk looks for, for good (items are only appended,
  // and their states only move on). Kept under the lock.
  struct Marks {
    std::size_t claimable = 0;  // first item a worker may still claim
    std::size_t busy = 0;       // first item idle, held or being fetched
    std::size_t unsettled = 0;  // first item whose expansion is not settled
    std::size_t unwritten = 0;  // first item not done
  } marks;
  FileCounters counters;             // used by the finisher thread only
  std::vector<std::thread> threads;
  std::unique_ptr<AnswerMemo> memo;  // when answers are shared
  // The links of kept answers (by their bodies), read once however many
  // entries share an answer.
  std::mutex answerLinksLock;
  std::map<const std::vector<std::uint8_t>*, std::shared_ptr<const std::vector<std::optional<std::string>>>>
      answerLinks;
  // Probing ahead (LinkExpansion.cpp): pages waiting to have their links
  // probed by idle workers, and the keys of those queued so far. Only while
  // every expansion of the queue has the same settings (link depth, size
  // budget, images, host) and no size budget.
  std::deque<ProbeAhead> probeAhead;
  std::set<std::string, std::less<>> probedAhead;
  std::optional<std::array<std::int32_t, 4>> expansionSettings;
  bool probeAheadOff = false;
  int probingAhead = 0;  // workers probing ahead
  bool ownsTurn = false;             // one queue at a time in a process
};

// Starts the client (and the built-in server unless a publisher is given),
// probes the server and starts the threads. Null when the server cannot be
// reached or started (the message went to the sink unless quiet; a built-in
// server that cannot listen, e.g. because another converter holds its port,
// and a second queue in this process count as "An error occured connecting
// to QuonPublisher"), or when the threads cannot start.
std::unique_ptr<DownloadQueue> DownloadQueue_Create(DownloadQueueOptions options);

// Queues an entry of the list for fetching.
DownloadItem* DownloadQueue_AddItem(DownloadQueue& queue, URLEntry* entry);
// Removes an item that no thread works on (idle or done); false otherwise.
bool DownloadQueue_RemoveItem(DownloadQueue& queue, DownloadItem* item);

// Sets the slot of an item's entry (and of its snapshot) under the lock.
void DownloadQueue_SetEntrySlot(DownloadQueue& queue, DownloadItem& item, std::int32_t slot);

// kDownloadFinish waits until every item is done, kDownloadStop ends at once
// (running requests are cancelled). Returns when every thread has ended, the
// items are freed and the client is shut down. Flags that only the queue
// uses are cleared from the list. A page of the caller's own that failed is
// reported through the sink (unless quiet or stopped) and in the summary.
DownloadSummary DownloadQueue_Destroy(std::unique_ptr<DownloadQueue> queue, std::uint8_t mode);

// The writer of "Save to Card": the entry's slot becomes -1, then the item's
// document goes into `collection` (start flag for entries of level 0).
DownloadWriter MakeCollectionWriter(DocCollection& collection);
// Its preparation: the item's document database, made by the worker (its
// records once per kept answer, shared by the entries made from it). The
// collection's documents come out the same with it or without it.
DownloadPrepare MakeCollectionPrepare();

}  // namespace quon
