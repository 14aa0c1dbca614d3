// The encode pass as a pipeline: a reader thread decodes ahead, this thread
// codes frame after frame (each frame builds on the one before), the
// workers compress records side by side, and this thread writes them and
// reports every source frame in order, as the frame-by-frame pass does.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "converter/pdb/LzCompress.h"
#include "converter/video/VideoEncoder.h"
#include "converter/video/VideoFormat.h"
#include "platform/threads/BoundedQueue.h"
#include "platform/threads/WorkerPool.h"

namespace quon::video {

namespace {

// What the reader thread hands on for one source frame.
struct SourceFrame {
  enum Kind { kFrame, kSkipped, kFailed, kEnd };
  Kind kind = kEnd;
  int result = kVideoOk;             // the reader's result for kFailed
  std::vector<std::uint16_t> area;   // kSmoothedArea of the picture, for kFrame
};

SourceFrame Marker(SourceFrame::Kind kind, int result = kVideoOk) {
  SourceFrame marker;
  marker.kind = kind;
  marker.result = result;
  return marker;
}

constexpr size_t kAreaStride = size_t(kSmoothedArea.width);

// Only the area the coding reads travels to the coding thread, so the
// reader may go on to the next frame in its own buffer.
SourceFrame CopySmoothedArea(const std::uint16_t* frame) {
  SourceFrame item = Marker(SourceFrame::kFrame);
  item.area.resize(kAreaStride * size_t(kSmoothedArea.height));
  for (int y = 0; y < kSmoothedArea.height; ++y)
    std::copy_n(frame + size_t(kSmoothedArea.top + y) * kSourceWidth + kSmoothedArea.left, kAreaStride,
                item.area.begin() + ptrdiff_t(size_t(y) * kAreaStride));
  return item;
}

}  // namespace

// One run of the pipeline. Whatever way it ends, the destructor stops the
// reader (within the frame it is decoding) and joins it, and no compression
// outlives it: the members go in the reverse order of their making.
class CVideoEncoder::Pipeline {
 public:
  Pipeline(CVideoEncoder& encoder, CConversionObserver* observer, unsigned workers)
      : encoder_(encoder),
        observer_(observer),
        pool_(workers),
        source_(kQueuedFrames),
        window_(workers + 2),
        first_(encoder.firstFrame_),
        outputIndex_(encoder.outputIndex_) {}
  ~Pipeline() {
    StopReading();
    for (InFlight& f : inFlight_)
      if (f.records) f.records->Cancel();
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Starts the reader thread; false when no thread is to be had. From then
  // on the gate and the reader belong to that thread until it is joined.
  bool StartReading() {
    try {
      readAhead_ = std::thread(&Pipeline::ReadAhead, this, encoder_.firstFrame_);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // The pass: kVideoOk when it ran to its end or the observer ended it, else
  // the failing step's result.
  int Run() {
    try {
      for (;;) {
        std::optional<SourceFrame> item;
        if (const int step = NextSource(&item); step != kVideoOk) return End(step);
        if (!item || item->kind == SourceFrame::kEnd || item->kind == SourceFrame::kFailed) return Finish(item);
        inFlight_.push_back(item->kind == SourceFrame::kSkipped ? Skipped() : Code(*item));
        if (const int step = WriteWhile([&] { return inFlight_.size() >= window_; }); step != kVideoOk)
          return End(step);
      }
    } catch (const std::bad_alloc&) {
      return End(kVideoNoMemory);
    }
  }

 private:
  // A coded frame on its way to the database: its records being compressed
  // and what it shows once written. Skipped frames only take their turn.
  struct InFlight {
    bool skipped = false;
    std::shared_ptr<PooledJob<FrameRecords>> records;
    std::vector<std::uint16_t> current, reference;
    int blockSize = 0;
  };
  // A step's result when the observer ends the run.
  static constexpr int kStopped = -1;

  // ---- the reader thread ----

  void ReadAhead(bool nothingEncoded) {
    try {
      while (ReadOneAhead(nothingEncoded)) {
      }
    } catch (const std::bad_alloc&) {
      source_.Push(Marker(SourceFrame::kFailed, kVideoNoMemory));
    }
  }

  // Hands on what the next source frame gives: its area, a skip, a failure
  // or the end. False when the reader has no more to say or nobody listens.
  bool ReadOneAhead(bool& nothingEncoded) {
    CVideoReader& reader = *encoder_.reader_;
    if (!reader.HasMoreFrames()) {
      source_.Push(Marker(SourceFrame::kEnd));
      return false;
    }
    int skipResult = kVideoOk;
    if (!encoder_.PassesGate(nothingEncoded, &skipResult)) {
      const bool failed = skipResult != kVideoOk;
      return source_.Push(Marker(failed ? SourceFrame::kFailed : SourceFrame::kSkipped, skipResult)) && !failed;
    }
    nothingEncoded = false;
    const std::uint16_t* frame = nullptr;
    const int read = reader.ReadNextFrame(&frame);
    if (read != kVideoOk) {
      source_.Push(Marker(SourceFrame::kFailed, read));
      return false;
    }
    return source_.Push(CopySmoothedArea(frame));
  }

  void StopReading() {
    source_.Close();
    if (readAhead_.joinable()) readAhead_.join();
  }

  // ---- the coding thread ----

  // The reader's next word. Frames go out as soon as their records are
  // ready, and whenever the reader has nothing new (then compressed here if
  // no worker has begun): each is reported without waiting for the ones
  // after it, for an observer may hold the reader until it hears of a frame.
  int NextSource(std::optional<SourceFrame>* item) {
    if (const int step = WriteWhile([&] { return OldestReady(); }); step != kVideoOk) return step;
    *item = source_.TryPop();
    while (!*item && !inFlight_.empty()) {
      if (const int step = WriteOldest(); step != kVideoOk) return step;
      *item = source_.TryPop();
    }
    if (!*item) *item = source_.Pop();
    return kVideoOk;
  }

  // Codes the frame against the one before and sets its records compressing.
  InFlight Code(const SourceFrame& item) {
    std::vector<std::uint8_t> frameData(kMaxBlockData), refreshData(kMaxBlockData);
    const PackedFrame packed =
        encoder_.CodeFrame(item.area.data(), kAreaStride, first_, outputIndex_, frameData, refreshData);
    first_ = false;
    ++outputIndex_;
    InFlight f;
    f.current = encoder_.current_;
    f.reference = encoder_.reference_;
    f.blockSize = encoder_.blockSize_;
    if (!packed.refresh) refreshData = {};
    f.records = PooledJob<FrameRecords>::Start(
        pool_, [&encoder = encoder_, packed, frameData = std::move(frameData), refreshData = std::move(refreshData)] {
          return encoder.CompressRecords(packed, frameData, refreshData, LzThreadWorkArea());
        });
    return f;
  }

  static InFlight Skipped() {
    InFlight f;
    f.skipped = true;
    return f;
  }

  bool OldestReady() const { return inFlight_.front().skipped || inFlight_.front().records->Done(); }

  // Writes and reports the oldest frame: kVideoOk to go on, kStopped when
  // the observer ends the run, else the failing step's result.
  int WriteOldest() {
    InFlight f = std::move(inFlight_.front());
    inFlight_.pop_front();
    if (!f.skipped) {
      const int written = encoder_.WriteFrame(f.records->Get());
      if (written != kVideoOk) return written;
      encoder_.shownCurrent_.swap(f.current);
      encoder_.shownReference_.swap(f.reference);
      encoder_.shownBlockSize_ = f.blockSize;
      encoder_.ShowFrame();
    }
    return observer_->OnConversionStatus(kStatusFrameStep) == kStatusFrameStep ? kVideoOk : kStopped;
  }

  // Writes the oldest frames while `more()` holds: kVideoOk, else kStopped
  // or the failing step's result.
  template <typename More>
  int WriteWhile(More more) {
    while (!inFlight_.empty() && more()) {
      const int step = WriteOldest();
      if (step != kVideoOk) return step;
    }
    return kVideoOk;
  }

  // The reader ended or failed: what is in flight is written first. As frame
  // by frame, a failed read or skip closes the encoder.
  int Finish(const std::optional<SourceFrame>& item) {
    if (const int step = WriteWhile([] { return true; }); step != kVideoOk) return End(step);
    if (item && item->kind == SourceFrame::kFailed) {
      StopReading();
      encoder_.Close();
      return End(item->result);
    }
    observer_->OnConversionStatus(kStatusFinished);
    return kVideoOk;
  }

  // The run's result for a step that ended it.
  int End(int step) {
    if (step == kStopped) return kVideoOk;
    observer_->OnConversionStatus(kStatusError);
    return step;
  }

  CVideoEncoder& encoder_;
  CConversionObserver* observer_;
  WorkerPool pool_;
  BoundedQueue<SourceFrame> source_;
  std::thread readAhead_;
  std::deque<InFlight> inFlight_;
  const size_t window_;
  bool first_;
  std::uint32_t outputIndex_;
};

int CVideoEncoder::EncodePassPipelined(CConversionObserver* observer, unsigned workers) {
  Pipeline pipeline(*this, observer, workers);
  // No thread to be had: the same conversion, frame by frame.
  if (!pipeline.StartReading()) return EncodePass(observer);
  return pipeline.Run();
}

}  // namespace quon::video
