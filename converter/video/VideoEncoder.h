#pragma once
// CVideoEncoder turns the frames of one opened video, delivered by a
// CVideoReader, into a handheld video database ("NVid"/"View"): a header
// record, an optional palette record, one frame record per encoded frame
// and, when a skip rate is set, refresh records after some of them.
//
// Threads: Open, the setters and SetDatabaseName run while no conversion
// thread is alive; Run (with every observer call, GetPreviewFrame included)
// runs on the conversion thread. The encoder has no lock of its own.
// The reader is not owned and must outlive the encoder.
//
// Run works as a pipeline when it has more than one thread: a reader thread
// decodes up to kQueuedFrames frames ahead, the conversion thread codes each
// frame (smoothing, change detection, block data: each frame builds on the
// one before), workers compress up to (workers + 2) frames' records at once,
// and the conversion thread writes them and reports each frame, in order.
// The database, the observer's calls and what the encoder shows during each
// call are those of the frame-by-frame run; only the reader may stand a few
// frames further on when Run returns (Close and Open before running again).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "converter/pdb/PalmDatabase.h"
#include "converter/video/ConversionObserver.h"
#include "converter/video/FrameCoding.h"
#include "converter/video/VideoReader.h"
#include "platform/dib/BitmapInfoHeader.h"

namespace quon::video {

class AdaptivePalette;

class CVideoEncoder {
 public:
  explicit CVideoEncoder(CVideoReader* reader);
  ~CVideoEncoder();
  CVideoEncoder(const CVideoEncoder&) = delete;
  CVideoEncoder& operator=(const CVideoEncoder&) = delete;

  // Opens the file through the reader and creates the database builder
  // ("QuonViewer Video", spilled to a temporary file). Output rate = source
  // rate. 2 for a null path; the reader's result; 5 for a source frame
  // duration that a 16-bit millisecond field cannot hold; 1 when the
  // builder cannot be made.
  int Open(const char* path);
  // Renames the database (UTF-8, stored as at most 31 Windows-1252 bytes).
  // 3 without a database, 2 for a null name.
  int SetDatabaseName(const char* name);

  // Setters: 6 once frames have been written (checked first), 2 for a value
  // refused, else 0.
  // A rate <= 0 keeps the previous duration; a rate whose frame duration
  // exceeds 65,535 ms is refused.
  int SetFrameRate(float rate);
  // Refreshes per second; below 0.001 (0 = no refresh) is refused.
  int SetSkipRate(float rate);
  int SetPreview(bool on);
  int SetAdaptivePalette(bool on);
  // 1 four greys, 2 sixteen greys, 3 256 colours, 4 16-bit colour.
  int SetColorMode(int mode);
  // 1 repeat, 0 play once.
  int SetPlaybackMode(int mode);
  // Threads Run may put to work: 0 the machine's (at most 8), 1 the
  // conversion thread alone. The database never depends on it.
  int SetWorkerCount(unsigned threads);

  // The conversion. 0 when it ran to its end or the observer ended it; 1
  // when a work area cannot be allocated; else the failing step's result.
  int Run(CConversionObserver* observer);
  // Encodes and writes the next frame, or skips it by the frame-time gate.
  // 4 when the reader has no frame left; 3 when a record cannot be written;
  // 1 when the compressor has no work area; the reader's result on a read
  // failure (the encoder is then closed).
  int EncodeFrame();
  // Closes the reader, frees the database and the work areas and resets the
  // flags. Always 0; safe to call any number of times.
  int Close();
  int Abort() { return Close(); }

  // The last encoded frame as a bottom-up 160 x 160 RGB 5-5-5 bitmap. 4 before
  // the first frame; 3 with the preview off; 2 for a null header or `bits`
  // already set; 1 without memory.
  int GetPreviewFrame(BitmapInfoHeader* header, std::unique_ptr<std::uint8_t[]>& bits) const;

  // Frames the pipeline's reader decodes ahead of the coding.
  static constexpr size_t kQueuedFrames = 4;

  // The database being built; null before Open and after Close.
  CPalmDatabase* GetDatabase() const { return database_.get(); }

  // For tests: the frames after the last written frame.
  std::span<const std::uint16_t> CurrentFrame() const { return shownCurrent_; }
  std::span<const std::uint16_t> ReferenceFrame() const { return shownReference_; }
  int BlockSize() const { return shownBlockSize_; }
  // The adaptive palette of this run; null when it is off or after Close.
  const AdaptivePalette* Palette() const { return palette_.get(); }

 private:
  // What coding one frame leaves: the bytes of its block data and, when a
  // refresh is due after it, of the refresh's.
  struct PackedFrame {
    size_t frameBytes = 0;
    bool refresh = false;
    size_t refreshBytes = 0;
  };
  // A frame's records, compressed: 6-byte header and LZ stream each.
  struct FrameRecords {
    int frameStatus = 0;
    std::vector<std::uint8_t> frame;
    int refreshStatus = 0;
    std::vector<std::uint8_t> refresh;  // empty without a refresh
  };

  // True when the source frame is to be encoded; false after skipping it.
  // `nothingEncoded`: no frame has passed the gate yet.
  bool PassesGate(bool nothingEncoded, int* skipResult);
  int AnalysePaletteFrame();
  int BuildPalette();
  // Codes the next frame from the source area (kSmoothedArea, rows `stride`
  // pixels apart) against the reference: current_, block size and map,
  // reference_ and the refresh time move on; the block data go to
  // frameData and refreshData (each kMaxBlockData bytes).
  PackedFrame CodeFrame(const std::uint16_t* area, size_t stride, bool first, std::uint32_t outputIndex,
                        std::span<std::uint8_t> frameData, std::span<std::uint8_t> refreshData);
  // Compresses block data into a record of `kind`; 0, 1 (no work area) or 3.
  int CompressRecord(std::uint8_t kind, std::span<const std::uint8_t> data, void* work,
                     std::vector<std::uint8_t>& record) const;
  FrameRecords CompressRecords(const PackedFrame& packed, std::span<const std::uint8_t> frameData,
                               std::span<const std::uint8_t> refreshData, void* work) const;
  // Writes a frame's records (the header and palette records before the
  // first); the frame then counts as written. 0 or the failing step's result.
  int WriteFrame(const FrameRecords& records);
  // The preview of the frame just written.
  void ShowFrame();
  int WriteRecord(const std::uint8_t* bytes, size_t size);
  int WriteHeaderAndPalette();
  std::uint32_t PlannedFrameCount() const;
  bool AllocateWorkAreas();
  unsigned Workers() const;
  // The encode pass frame by frame, or as a pipeline (VideoEncoderPipeline.cpp).
  int EncodePass(CConversionObserver* observer);
  int EncodePassPipelined(CConversionObserver* observer, unsigned workers);
  // One run of the pipeline: its threads, queues and frames in flight.
  class Pipeline;

  CVideoReader* reader_;
  bool firstFrame_ = true;
  float sourceRate_ = 0;
  float sourceFrameDuration_ = 0;
  std::uint32_t sourceFrameCount_ = 0;
  float outputRate_ = 0;
  float outputFrameDuration_ = 0;
  float timeAccumulator_ = 0;
  std::uint32_t outputIndex_ = 0;
  float skipRate_ = 0;
  float refreshInterval_ = 0;
  float nextRefreshTime_ = 0;
  int colorMode_ = 3;
  int playbackMode_ = 1;
  bool previewOn_ = false;
  bool adaptivePaletteOn_ = false;
  int blockSize_ = 8;
  unsigned workerCount_ = 0;

  LuminanceTable luminance_{};
  SmoothingKernel kernel_{};
  std::vector<std::uint16_t> current_;
  std::vector<std::uint16_t> reference_;
  std::vector<std::uint8_t> cellMap_;
  std::vector<std::uint8_t> blockMap_;
  std::vector<std::uint8_t> blockData_;    // uncompressed block data, zeroed per frame
  std::vector<std::uint8_t> refreshData_;  // uncompressed refresh block data
  FrameRecords records_;              // the frame-by-frame run's records
  // What the last written frame shows (the pipeline codes ahead of it).
  std::vector<std::uint16_t> shownCurrent_;
  std::vector<std::uint16_t> shownReference_;
  int shownBlockSize_ = 8;
  std::vector<std::uint8_t> preview_;    // allocated by Run when the preview is on
  std::vector<std::uint8_t> lzWork_;     // the frame-by-frame run's work area, allocated by Run
  std::unique_ptr<AdaptivePalette> palette_;
  std::unique_ptr<CPalmDatabase> database_;
};

}  // namespace quon::video
