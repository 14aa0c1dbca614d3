// The encode pass as a pipeline: a reader thread decodes ahead, this thread
// codes frame after frame (each frame builds on the one before), the
// workers compress records side by side, and this thread writes them and
// reports every source frame in order, as the frame-by-frame pass does.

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
  int result = kVideoOk;        // the reader's result for kFailed
  std::vector<uint16_t> area;   // kSmoothedArea of the picture, for kFrame
};

SourceFrame Marker(SourceFrame::Kind kind, int result = kVideoOk) {
  SourceFrame marker;
  marker.kind = kind;
  marker.result = result;
  return marker;
}

constexpr size_t kAreaStride = size_t(kSmoothedArea.width);

}  // namespace

int CVideoEncoder::EncodePassPipelined(CConversionObserver* observer, unsigned workers) {
  // A coded frame on its way to the database: its records being compressed
  // and what it shows once written. Skipped frames only take their turn.
  struct InFlight {
    bool skipped = false;
    std::shared_ptr<PooledJob<FrameRecords>> records;
    std::vector<uint16_t> current, reference;
    int blockSize = 0;
  };

  WorkerPool pool(workers);
  BoundedQueue<SourceFrame> source(kQueuedFrames);

  // The gate and the reader belong to the reader thread until it is joined.
  std::thread reader;
  try {
    reader = std::thread([this, &source, nothingEncoded = firstFrame_]() mutable {
      try {
        for (;;) {
          if (!reader_->HasMoreFrames()) {
            source.Push(Marker(SourceFrame::kEnd));
            return;
          }
          int skipResult = kVideoOk;
          if (!PassesGate(nothingEncoded, &skipResult)) {
            const bool failed = skipResult != kVideoOk;
            if (!source.Push(Marker(failed ? SourceFrame::kFailed : SourceFrame::kSkipped, skipResult)) || failed)
              return;
            continue;
          }
          nothingEncoded = false;
          const uint16_t* frame = nullptr;
          const int read = reader_->ReadNextFrame(&frame);
          if (read != kVideoOk) {
            source.Push(Marker(SourceFrame::kFailed, read));
            return;
          }
          SourceFrame item = Marker(SourceFrame::kFrame);
          item.area.resize(kAreaStride * size_t(kSmoothedArea.height));
          for (int y = 0; y < kSmoothedArea.height; ++y)
            std::copy_n(frame + size_t(kSmoothedArea.top + y) * kSourceWidth + kSmoothedArea.left, kAreaStride,
                        item.area.begin() + ptrdiff_t(size_t(y) * kAreaStride));
          if (!source.Push(std::move(item))) return;
        }
      } catch (const std::bad_alloc&) {
        source.Push(Marker(SourceFrame::kFailed, kVideoNoMemory));
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the same conversion, frame by frame.
    return EncodePass(observer);
  }

  std::deque<InFlight> inFlight;
  // Whatever way this pass ends, the reader stops (within the frame it is
  // decoding) and is joined, and no compression outlives it.
  auto stopReading = [&] {
    source.Close();
    if (reader.joinable()) reader.join();
  };
  struct Cleanup {
    decltype(stopReading)& stop;
    std::deque<InFlight>& frames;
    ~Cleanup() {
      stop();
      for (InFlight& f : frames)
        if (f.records) f.records->Cancel();
    }
  } cleanup{stopReading, inFlight};

  // Writes and reports the oldest frame: kVideoOk to go on, kStopped when
  // the observer ends the run, else the failing step's result.
  constexpr int kStopped = -1;
  auto writeOldest = [&]() -> int {
    InFlight f = std::move(inFlight.front());
    inFlight.pop_front();
    if (!f.skipped) {
      const int written = WriteFrame(f.records->Get());
      if (written != kVideoOk) return written;
      shownCurrent_.swap(f.current);
      shownReference_.swap(f.reference);
      shownBlockSize_ = f.blockSize;
      ShowFrame();
    }
    return observer->OnConversionStatus(kStatusFrameStep) == kStatusFrameStep ? kVideoOk : kStopped;
  };
  // Writes the oldest frames while `more()` holds: kVideoOk, else kStopped
  // or the failing step's result.
  auto writeWhile = [&](auto more) {
    while (!inFlight.empty() && more()) {
      const int step = writeOldest();
      if (step != kVideoOk) return step;
    }
    return int{kVideoOk};
  };
  auto ready = [&] { return inFlight.front().skipped || inFlight.front().records->Done(); };
  auto always = [] { return true; };
  auto end = [&](int step) {
    if (step == kStopped) return int{kVideoOk};
    observer->OnConversionStatus(kStatusError);
    return step;
  };

  const size_t window = workers + 2;
  bool first = firstFrame_;
  uint32_t outputIndex = outputIndex_;
  try {
    for (;;) {
      // Frames go out as soon as their records are ready, and whenever the
      // reader has nothing new (then compressed here if no worker has begun):
      // each is reported without waiting for the ones after it, for an
      // observer may hold the reader until it hears of a frame.
      if (const int step = writeWhile(ready); step != kVideoOk) return end(step);
      std::optional<SourceFrame> item = source.TryPop();
      while (!item && !inFlight.empty()) {
        if (const int step = writeOldest(); step != kVideoOk) return end(step);
        item = source.TryPop();
      }
      if (!item) item = source.Pop();

      if (!item || item->kind == SourceFrame::kEnd || item->kind == SourceFrame::kFailed) {
        if (const int step = writeWhile(always); step != kVideoOk) return end(step);
        if (item && item->kind == SourceFrame::kFailed) {
          // As frame by frame: a failed read or skip closes the encoder.
          stopReading();
          Close();
          return end(item->result);
        }
        observer->OnConversionStatus(kStatusFinished);
        return kVideoOk;
      }

      InFlight f;
      if (item->kind == SourceFrame::kSkipped) {
        f.skipped = true;
      } else {
        std::vector<uint8_t> frameData(kMaxBlockData), refreshData(kMaxBlockData);
        const PackedFrame packed = CodeFrame(item->area.data(), kAreaStride, first, outputIndex, frameData, refreshData);
        first = false;
        ++outputIndex;
        f.current = current_;
        f.reference = reference_;
        f.blockSize = blockSize_;
        if (!packed.refresh) refreshData = {};
        f.records = PooledJob<FrameRecords>::Start(
            pool, [this, packed, frameData = std::move(frameData), refreshData = std::move(refreshData)] {
              return CompressRecords(packed, frameData, refreshData, LzThreadWorkArea());
            });
      }
      inFlight.push_back(std::move(f));
      if (const int step = writeWhile([&] { return inFlight.size() >= window; }); step != kVideoOk)
        return end(step);
    }
  } catch (const std::bad_alloc&) {
    return end(kVideoNoMemory);
  }
}

}  // namespace quon::video
