/*
 * Adapts the download queue to the transfer-engine interface. Create maps the transfer settings
 * onto queue options and wires fetch progress and Stop to the progress control. When a collection
 * is given, it also installs the collection's writer and preparation. QueueTransfer owns the
 * running queue: Finish drains it, and destruction without Finish stops it at once.
 */
#include "converter/channels/DownloadQueueEngine.h"

#include "converter/channels/ConduitInterface.h"
#include "converter/channels/DownloadQueue.h"

namespace quon {
namespace {

constexpr int kWorkers = 10;

class QueueTransfer : public ITransferQueue {
 public:
  explicit QueueTransfer(std::unique_ptr<DownloadQueue> queue) : queue_(std::move(queue)) {}
  // Without an earlier Finish this cancels running requests; after Finish queue_ is null and
  // nothing more happens.
  ~QueueTransfer() override {
    if (queue_) DownloadQueue_Destroy(std::move(queue_), kDownloadStop);
  }

  void AddItem(URLEntry& entry) override { DownloadQueue_AddItem(*queue_, &entry); }
  void Finish() override {
    if (queue_) DownloadQueue_Destroy(std::move(queue_), kDownloadFinish);
  }

 private:
  std::unique_ptr<DownloadQueue> queue_;
};

}  // namespace

std::unique_ptr<ITransferQueue> DownloadQueueEngine::Create(const TransferSettings& settings, URLList& list,
                                                            ConduitControl& progress, DocCollection* collection,
                                                            TransferMessageSink& messages) {
  DownloadQueueOptions options;
  options.publisherHost = settings.publisher;
  options.publisherPort = settings.publisherPort;
  options.depthMask = settings.depthMask;
  options.workerCount = kWorkers;
  options.fetchProgress = [&progress](std::string_view url, int position) { TransferProgress(progress, url, position); };
  options.stop = &progress.stop;
  options.list = &list;
  options.proxyHost = settings.proxy;
  // Without a proxy host the port is forced to 0, whatever the settings hold.
  options.proxyPort = settings.proxy ? settings.proxyPort : 0;
  if (collection != nullptr) {
    options.writer = MakeCollectionWriter(*collection);
    options.prepare = MakeCollectionPrepare();
    options.writerContext = collection;
  }
  options.messages = &messages;
  auto queue = DownloadQueue_Create(std::move(options));
  // A null queue means its reason already went to the messages sink.
  if (!queue) return nullptr;
  return std::make_unique<QueueTransfer>(std::move(queue));
}

}  // namespace quon
