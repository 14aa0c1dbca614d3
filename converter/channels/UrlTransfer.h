#pragma once
// How the "Convert URL" page runs a transfer: one download queue per "Add"
// (to learn an address's size and links) or "Save to Card" (to collect every
// card document for the web archive). The page sees the queue through these
// small interfaces, so that its flows can be tested with a stand-in.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quon {

struct ConduitConfig;
class ConduitControl;
struct DocCollection;
class TransferMessageSink;
struct URLEntry;
struct URLList;

// What a queue is created with, from the user's settings.
struct TransferSettings {
  std::optional<std::string> publisher;  // nullopt: the built-in server
  int publisherPort = 80;
  int depthMask = 138;                   // colour depths the documents may use
  std::optional<std::string> proxy;      // upstream proxy of the built-in server
  int proxyPort = 8080;
};

TransferSettings TransferSettingsFrom(const ConduitConfig& config);

class ITransferQueue {
 public:
  virtual ~ITransferQueue() = default;
  virtual void AddItem(URLEntry& entry) = 0;
  // Lets every fetch and link expansion finish, then ends the queue (its
  // threads joined, its items freed). Blocks: never call it on the window
  // thread.
  virtual void Finish() = 0;
};

class ITransferEngine {
 public:
  virtual ~ITransferEngine() = default;
  // A running queue over `list` that reports to `progress`; with a
  // collection, every fetched document is written into it. What the user is
  // to be told (why the server cannot be reached, which pages failed) goes
  // to `messages`, which must outlive the queue. Null when the server cannot
  // be reached.
  virtual std::unique_ptr<ITransferQueue> Create(const TransferSettings& settings, URLList& list,
                                                 ConduitControl& progress, DocCollection* collection,
                                                 TransferMessageSink& messages) = 0;
};

// The queue's progress report: a "URL" line, then a "POSITION" line with the
// transfer's running count for a position of 0 or more (the queue's threads
// share the count in the control block), or the given negative position
// (the window then shows its animation).
void TransferProgress(ConduitControl& progress, std::string_view url, int position);

}  // namespace quon
