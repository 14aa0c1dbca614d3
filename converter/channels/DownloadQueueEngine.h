#pragma once
// The "Convert URL" page's transfers on the real download queue: ten
// workers, progress to syncmeter, the user's Stop from it, and for "Save to
// Card" every fetched document written into the collection.

#include "converter/channels/UrlTransfer.h"

namespace quon {

class TransferMessageSink;

class DownloadQueueEngine : public ITransferEngine {
 public:
  // The queue's messages (a failed probe, a page that could not be fetched)
  // go to `messages`.
  explicit DownloadQueueEngine(TransferMessageSink* messages) : messages_(messages) {}

  std::unique_ptr<ITransferQueue> Create(const TransferSettings& settings, URLList& list, ConduitControl& progress,
                                         DocCollection* collection) override;

 private:
  TransferMessageSink* messages_;
};

}  // namespace quon
