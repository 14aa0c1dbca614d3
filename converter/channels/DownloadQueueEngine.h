#pragma once
// The "Convert URL" page's transfers on the real download queue: ten
// workers, progress to syncmeter, the user's Stop from it, and for "Save to
// Card" every fetched document written into the collection.

#include "converter/channels/UrlTransfer.h"

namespace quon {

class DownloadQueueEngine : public ITransferEngine {
 public:
  std::unique_ptr<ITransferQueue> Create(const TransferSettings& settings, URLList& list, ConduitControl& progress,
                                         DocCollection* collection, TransferMessageSink& messages) override;
};

}  // namespace quon
