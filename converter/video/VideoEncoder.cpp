/*
 * Opens a video through a CVideoReader, checks its frame rate and creates the database builder,
 * then turns the reader's frames into database records. Setters work only while firstFrame_ is
 * true, which holds until the first frame's records are written and again after Close. Run zeroes
 * the coding state, can first read every frame to build an adaptive palette and rewind, then
 * encodes frame by frame or hands the pass to the pipeline. Each encoded frame passes the
 * frame-time gate, is coded against reference_ by CodeFrame, compressed by CompressRecords and
 * written by WriteFrame, with the header and palette records going before the first.
 */
#include "converter/video/VideoEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "converter/pdb/BigEndian.h"
#include "converter/pdb/LzCompress.h"
#include "converter/video/AdaptivePalette.h"
#include "converter/video/VideoFormat.h"
#include "platform/text/Windows1252.h"
#include "platform/threads/WorkerPool.h"

namespace quon::video {
namespace {

// A 16-bit millisecond field holds durations up to this.
constexpr float kMaxFrameDuration = 65535.0f;
// SetSkipRate refuses anything lower; at 0.001 refreshes per second the refresh interval is
// 1,000,000 ms.
constexpr float kMinSkipRate = 0.001f;
// Two bytes for each screen pixel, one 16-bit value per pixel.
constexpr size_t kPreviewBytes = kScreenPixels * 2;

}  // namespace

CVideoEncoder::CVideoEncoder(CVideoReader* reader)
    : reader_(reader),
      current_(kScreenPixels),
      reference_(kScreenPixels),
      cellMap_(kCellCount),
      blockMap_(kMaxBlocks),
      blockData_(kMaxBlockData),
      refreshData_(kMaxBlockData),
      shownCurrent_(kScreenPixels),
      shownReference_(kScreenPixels) {
  // Built once per encoder and reused by every run; the buffers above are sized here and only
  // zeroed by Run.
  BuildLuminanceTable(luminance_);
  kernel_ = MakeSmoothingKernel();
}

CVideoEncoder::~CVideoEncoder() { Close(); }

int CVideoEncoder::Open(const char* path) {
  if (path == nullptr) return kVideoBadArgument;
  if (reader_ == nullptr) return kVideoFailed;
  // Drops any earlier database, palette and work areas, and resets firstFrame_, so a reopened
  // encoder starts clean.
  Close();
  const int opened = reader_->Open(path);
  if (opened != kVideoOk) return opened;
  // Frames are only smoothed into the centre: the reader need not convert
  // the rest of each picture.
  reader_->LimitToArea(kSmoothedArea);
  float rate = 0;
  std::uint32_t count = 0;
  reader_->GetRateAndLength(&rate, &count);
  // A rate of 0 gives an infinite duration and a NaN rate gives NaN; the negated comparisons below
  // refuse both. For example, 25 fps gives 40 ms, while 0.01 fps gives 100,000 ms, which is over
  // 65,535 and refused.
  const float duration = 1000.0f / rate;
  if (!(rate > 0) || !(duration <= kMaxFrameDuration)) {
    Close();
    return kVideoUnsupported;
  }
  sourceRate_ = rate;
  sourceFrameCount_ = count;
  sourceFrameDuration_ = duration;
  // The output follows the source until SetFrameRate changes it; with equal rates the gate never
  // skips.
  outputRate_ = rate;
  outputFrameDuration_ = duration;
  outputIndex_ = 0;
  timeAccumulator_ = 0;
  skipRate_ = 0;
  refreshInterval_ = 0;
  nextRefreshTime_ = 0;
  try {
    database_ = std::make_unique<CPalmDatabase>(kDatabaseName, kTypeNVid, kCreatorView,
                                                CPalmDatabase::kStorageSpill, 0, 0);
  } catch (const std::bad_alloc&) {
    Close();
    return kVideoNoMemory;
  }
  return kVideoOk;
}

int CVideoEncoder::SetDatabaseName(const char* name) {
  if (!database_) return kVideoFailed;
  if (name == nullptr) return kVideoBadArgument;
  return database_->SetName(Utf8ToWindows1252(name).c_str()) == kPalmOk ? kVideoOk : kVideoBadArgument;
}

int CVideoEncoder::SetFrameRate(float rate) {
  // Refused once a frame is written, because the header record holding these settings went out
  // before that frame.
  if (!firstFrame_) return kVideoCannotOpen;
  if (rate > 0) {
    const float duration = 1000.0f / rate;
    if (!(duration <= kMaxFrameDuration)) return kVideoBadArgument;
    outputFrameDuration_ = duration;
  }
  // A rate of 0 or below still replaces outputRate_, so PassesGate stops taking its equal-rate
  // shortcut while the kept duration paces the frames.
  outputRate_ = rate;
  return kVideoOk;
}

int CVideoEncoder::SetSkipRate(float rate) {
  if (!firstFrame_) return kVideoCannotOpen;
  if (!(rate >= kMinSkipRate)) return kVideoBadArgument;
  skipRate_ = rate;
  // The interval is in milliseconds and the first refresh falls due one interval in: at 0.5 per
  // second, a refresh is due at 2000 ms.
  refreshInterval_ = 1000.0f / rate;
  nextRefreshTime_ = refreshInterval_;
  return kVideoOk;
}

int CVideoEncoder::SetPreview(bool on) {
  if (!firstFrame_) return kVideoCannotOpen;
  previewOn_ = on;
  return kVideoOk;
}

int CVideoEncoder::SetAdaptivePalette(bool on) {
  if (!firstFrame_) return kVideoCannotOpen;
  adaptivePaletteOn_ = on;
  return kVideoOk;
}

int CVideoEncoder::SetColorMode(int mode) {
  if (!firstFrame_) return kVideoCannotOpen;
  if (mode < kColorGray4 || mode > kColor16Bit) return kVideoBadArgument;
  colorMode_ = mode;
  return kVideoOk;
}

int CVideoEncoder::SetPlaybackMode(int mode) {
  if (!firstFrame_) return kVideoCannotOpen;
  playbackMode_ = mode;
  return kVideoOk;
}

int CVideoEncoder::SetWorkerCount(unsigned threads) {
  if (!firstFrame_) return kVideoCannotOpen;
  workerCount_ = threads;
  return kVideoOk;
}

bool CVideoEncoder::AllocateWorkAreas() {
  try {
    if (adaptivePaletteOn_) {
      if (!palette_) palette_ = std::make_unique<AdaptivePalette>();
      // The palette object survives between runs but is emptied, so each run analyses its own
      // frames.
      palette_->Clear();
    }
    if (previewOn_) {
      preview_.resize(kPreviewBytes);
      std::fill(preview_.begin(), preview_.end(), 0);
    }
    lzWork_.resize(kLzWorkAreaSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int CVideoEncoder::Run(CConversionObserver* observer) {
  if (observer == nullptr) return kVideoBadArgument;
  if (!AllocateWorkAreas()) {
    observer->OnConversionStatus(kStatusError);
    return kVideoNoMemory;
  }
  // Every run starts from zeroed frames and maps, so the first frame is coded against an all-zero
  // reference.
  std::fill(current_.begin(), current_.end(), 0);
  std::fill(reference_.begin(), reference_.end(), 0);
  std::fill(cellMap_.begin(), cellMap_.end(), 0);
  std::fill(blockMap_.begin(), blockMap_.end(), 0);
  std::fill(shownCurrent_.begin(), shownCurrent_.end(), 0);
  std::fill(shownReference_.begin(), shownReference_.end(), 0);

  // Any answer other than kStatusStart ends the run with 0, before any record is written.
  if (observer->OnConversionStatus(kStatusStart) != kStatusStart) return kVideoOk;

  if (colorMode_ == kColor256 && adaptivePaletteOn_) {
    bool abandoned = false;
    // firstFrame_ is still true during this pass, so the gate passes every frame; BuildPalette
    // afterwards zeroes the accumulator and rewinds the reader for encoding.
    while (reader_->HasMoreFrames()) {
      const int result = AnalysePaletteFrame();
      if (result != kVideoOk) {
        observer->OnConversionStatus(kStatusError);
        return result;
      }
      const int answer = observer->OnConversionStatus(kStatusPaletteFrame);
      if (answer == kStatusPaletteFrame) continue;
      // Answer 3 goes straight on to encoding, without a palette.
      if (answer == kStatusFrameStep) {
        abandoned = true;
        break;
      }
      // Any other answer ends the run with 0, without building a palette or encoding.
      return kVideoOk;
    }
    if (!abandoned) {
      const int result = BuildPalette();
      if (result != kVideoOk) {
        observer->OnConversionStatus(kStatusError);
        return result;
      }
      if (observer->OnConversionStatus(kStatusPaletteBuilt) != kStatusPaletteBuilt) return kVideoOk;
    }
  }

  const unsigned workers = Workers();
  // Workers() turns a count of 0 into DefaultWorkerCount(); a result of 1 keeps the whole pass on
  // this thread.
  return workers > 1 ? EncodePassPipelined(observer, workers) : EncodePass(observer);
}

unsigned CVideoEncoder::Workers() const {
  return workerCount_ == 0 ? DefaultWorkerCount() : workerCount_;
}

int CVideoEncoder::EncodePass(CConversionObserver* observer) {
  while (reader_->HasMoreFrames()) {
    const int result = EncodeFrame();
    if (result != kVideoOk) {
      observer->OnConversionStatus(kStatusError);
      return result;
    }
    // An answer other than kStatusFrameStep ends the run with 0, and kStatusFinished is not sent.
    if (observer->OnConversionStatus(kStatusFrameStep) != kStatusFrameStep) return kVideoOk;
  }
  observer->OnConversionStatus(kStatusFinished);
  return kVideoOk;
}

// The frame-time gate: a source frame is encoded when the time it brings
// reaches the next output frame, else skipped. Float on purpose: the frames
// it picks are what players of earlier databases saw.
bool CVideoEncoder::PassesGate(bool nothingEncoded, int* skipResult) {
  *skipResult = kVideoOk;
  // With equal rates every frame passes and the accumulator is left untouched.
  if (outputRate_ == sourceRate_) return true;
  if (nothingEncoded) {
    timeAccumulator_ += sourceFrameDuration_;
    return true;
  }
  // Example with a 25 fps source (40 ms) and 10 fps output (100 ms): frame 1 passes (40), frame 2
  // is skipped (80), frame 3 is skipped (120), frame 4 passes (120 - 100 + 40 = 60), frame 5 is
  // skipped (100) and frame 6 passes (40), so two frames in five are kept.
  if (timeAccumulator_ < outputFrameDuration_) {
    *skipResult = reader_->SkipFrame();
    timeAccumulator_ += sourceFrameDuration_;
    return false;
  }
  timeAccumulator_ -= outputFrameDuration_;
  timeAccumulator_ += sourceFrameDuration_;
  return true;
}

int CVideoEncoder::AnalysePaletteFrame() {
  if (!adaptivePaletteOn_ || !palette_ || palette_->Built()) return kVideoFailed;
  if (!reader_->HasMoreFrames()) return kVideoNoMoreFrames;
  int skipResult = kVideoOk;
  if (!PassesGate(firstFrame_, &skipResult)) return skipResult;  // never while nothing is written
  const std::uint16_t* frame = nullptr;
  const int result = reader_->ReadNextFrame(&frame);
  if (result != kVideoOk) return result;
  SmoothCentre(frame, kernel_, current_.data());
  palette_->Analyse(current_.data());
  return kVideoOk;
}

int CVideoEncoder::BuildPalette() {
  if (!adaptivePaletteOn_ || !palette_ || palette_->Built()) return kVideoFailed;
  palette_->Build();
  outputIndex_ = 0;
  timeAccumulator_ = 0;
  nextRefreshTime_ = 0;
  return reader_->Rewind();
}

std::uint32_t CVideoEncoder::PlannedFrameCount() const {
  if (outputRate_ == sourceRate_) return sourceFrameCount_;
  // Example: 250 source frames of 40 ms at 100 ms output frames plan 100 frames, truncated toward
  // zero.
  const double planned =
      std::trunc(double(sourceFrameCount_) * double(sourceFrameDuration_) / double(outputFrameDuration_));
  // NaN or a negative value gives 0, and anything past the 32-bit range is clamped to its maximum.
  if (!(planned >= 0)) return 0;
  if (planned >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(planned);
}

int CVideoEncoder::CompressRecord(std::uint8_t kind, std::span<const std::uint8_t> data, void* work,
                                  std::vector<std::uint8_t>& record) const {
  // Sized for the worst case that LzBound allows, then shrunk to what the compressor actually
  // wrote.
  record.resize(frame::kHeaderSize + LzBound(data.size()));
  const int written = LzCompress(data.data(), record.data() + frame::kHeaderSize, data.size(),
                                 record.size() - frame::kHeaderSize, work, true);
  if (written == kLzNoWorkArea) return kVideoNoMemory;
  // The length is stored in a 16-bit field, so a longer stream fails the record.
  if (written < 0 || written > 0xFFFF) return kVideoFailed;
  record.resize(frame::kHeaderSize + size_t(written));
  record[0] = 0;
  record[frame::kKind] = kind;
  // The float duration is truncated to whole milliseconds: 40.0 gives 40.
  be::Put16(record, frame::kDuration, std::uint16_t(outputFrameDuration_));
  be::Put16(record, frame::kLength, std::uint16_t(written));
  return kVideoOk;
}

CVideoEncoder::FrameRecords CVideoEncoder::CompressRecords(const PackedFrame& packed,
                                                           std::span<const std::uint8_t> frameData,
                                                           std::span<const std::uint8_t> refreshData,
                                                           void* work) const {
  FrameRecords records;
  records.frameStatus = CompressRecord(frame::kKindFrame, frameData.first(packed.frameBytes), work, records.frame);
  // The refresh record is compressed only when the frame record succeeded and a refresh is due;
  // otherwise refreshStatus stays 0 and refresh stays empty.
  if (records.frameStatus == kVideoOk && packed.refresh)
    records.refreshStatus =
        CompressRecord(frame::kKindRefresh, refreshData.first(packed.refreshBytes), work, records.refresh);
  return records;
}

int CVideoEncoder::WriteRecord(const std::uint8_t* bytes, size_t size) {
  if (!database_) return kVideoFailed;
  int status = kPalmOk;
  CPalmRecord* record = database_->NewRecord(size, status);
  if (record == nullptr) return kVideoFailed;
  std::uint32_t position = 0;
  // The whole record is written at offset 0 of a record created with exactly that size.
  if (record->Write(position, std::uint32_t(size), bytes) != kPalmOk) return kVideoFailed;
  return kVideoOk;
}

int CVideoEncoder::WriteHeaderAndPalette() {
  // A palette counts only once it is built, so an abandoned palette pass writes the header without
  // one.
  const bool withPalette = palette_ && palette_->Built();
  std::vector<std::uint8_t> headerRecord(header::kSize, 0);
  std::memcpy(headerRecord.data() + header::kTitle, header::kTitleText, sizeof header::kTitleText);
  headerRecord[header::kPaletteFlag] = withPalette ? header::kWithPalette : header::kWithoutPalette;
  headerRecord[header::kColorMode] = std::uint8_t(colorMode_);
  // Uses the count planned from the rates, since the header is written before any frame is known.
  be::Put32(headerRecord, header::kFrameCount, PlannedFrameCount());
  be::Put16(headerRecord, header::kFrameDuration, std::uint16_t(outputFrameDuration_));
  headerRecord[header::kPlayback] = std::uint8_t(playbackMode_);
  headerRecord[header::kRefreshes] = skipRate_ > 0 ? 1 : 0;
  int result = WriteRecord(headerRecord.data(), headerRecord.size());
  if (result != kVideoOk || !withPalette) return result;

  const std::vector<std::uint16_t>& entries = palette_->Entries();
  std::vector<std::uint8_t> paletteRecord(palette::kHeaderSize + 2 * entries.size(), 0);
  paletteRecord[1] = palette::kKind;
  // Stores the last index rather than the count: 256 entries store 255.
  paletteRecord[palette::kLastIndex] = std::uint8_t(entries.size() - 1);
  for (size_t i = 0; i < entries.size(); ++i)
    be::Put16(paletteRecord, palette::kHeaderSize + 2 * i, entries[i]);
  return WriteRecord(paletteRecord.data(), paletteRecord.size());
}

int CVideoEncoder::EncodeFrame() {
  if (!reader_->HasMoreFrames()) return kVideoNoMoreFrames;
  if (!database_ || lzWork_.empty()) return kVideoFailed;
  int skipResult = kVideoOk;
  if (!PassesGate(firstFrame_, &skipResult)) {
    // A failed skip closes the encoder; a plain skip returns 0 without writing anything.
    if (skipResult != kVideoOk) Close();
    return skipResult;
  }
  const std::uint16_t* frame = nullptr;
  const int read = reader_->ReadNextFrame(&frame);
  if (read != kVideoOk) {
    Close();
    return read;
  }
  // Points at the smoothed area's top-left inside the full source picture; rows stay kSourceWidth
  // pixels apart.
  const std::uint16_t* area = frame + size_t(kSmoothedArea.top) * kSourceWidth + kSmoothedArea.left;
  const PackedFrame packed = CodeFrame(area, kSourceWidth, firstFrame_, outputIndex_, blockData_, refreshData_);
  records_ = CompressRecords(packed, blockData_, refreshData_, lzWork_.data());
  const int written = WriteFrame(records_);
  if (written != kVideoOk) return written;
  // Copied into the shown buffers so the preview and the test accessors reflect the last frame
  // written, the same state the pipeline sets from its saved copies.
  shownCurrent_ = current_;
  shownReference_ = reference_;
  shownBlockSize_ = blockSize_;
  ShowFrame();
  return kVideoOk;
}

CVideoEncoder::PackedFrame CVideoEncoder::CodeFrame(const std::uint16_t* area, size_t stride, bool first,
                                                    std::uint32_t outputIndex, std::span<std::uint8_t> frameData,
                                                    std::span<std::uint8_t> refreshData) {
  SmoothArea(area, stride, kernel_, current_.data());
  const AdaptivePalette* palette = palette_ && palette_->Built() ? palette_.get() : nullptr;
  // Colours are mapped through the palette only after it has been built; otherwise no palette is
  // passed.
  ReduceColours(current_.data(), colorMode_, luminance_, palette);

  if (first) {
    // The first frame carries every block at the first-frame size; map entries beyond that block
    // count are cleared.
    blockSize_ = kFirstFrameBlockSize;
    std::fill(blockMap_.begin(), blockMap_.end(), 0);
    std::fill_n(blockMap_.begin(), BlockCount(blockSize_), 1);
  } else {
    // Later frames compare against reference_, and the block size is chosen from the previous size
    // and the new cell map.
    ComputeCellMap(current_.data(), reference_.data(), cellMap_.data());
    blockSize_ = ChooseBlockSize(blockSize_, cellMap_.data(), blockMap_.data());
  }

  PackedFrame packed;
  // Every byte past the map's padding is written by the packing.
  std::fill_n(frameData.begin(), BlockDataOffset(8), 0);
  packed.frameBytes = PackFrameBlocks(current_.data(), blockMap_.data(), blockSize_, colorMode_, palette, frameData);

  // The handheld now holds the carried blocks.
  const int perRow = BlocksPerRow(blockSize_);
  // Only the carried blocks are copied, so reference_ keeps older pixels wherever the handheld did
  // not redraw.
  for (int block = 0; block < BlockCount(blockSize_); ++block) {
    if (!blockMap_[block]) continue;
    // Example with 20 blocks per row and 8-pixel blocks: block 25 starts at column 40, row 8.
    const size_t left = size_t(block % perRow) * blockSize_, top = size_t(block / perRow) * blockSize_;
    for (int y = 0; y < blockSize_; ++y) {
      const size_t at = (top + y) * kScreenSize + left;
      std::copy_n(current_.begin() + at, blockSize_, reference_.begin() + at);
    }
  }

  // Example: at 100 ms frames and an interval of 2000 ms, output frame 20 (2000 ms) gets a refresh
  // and the next one falls due at 4000 ms.
  if (skipRate_ > 0 && !first && float(outputIndex) * outputFrameDuration_ >= nextRefreshTime_) {
    nextRefreshTime_ += refreshInterval_;
    packed.refresh = true;
    packed.refreshBytes =
        PackRefreshBlocks(current_.data(), blockMap_.data(), blockSize_, colorMode_, palette, refreshData);
  }
  return packed;
}

int CVideoEncoder::WriteFrame(const FrameRecords& records) {
  if (records.frameStatus != kVideoOk) return records.frameStatus;
  // The header and palette records must come first in the database.
  if (firstFrame_) {
    const int result = WriteHeaderAndPalette();
    if (result != kVideoOk) return result;
  }
  int result = WriteRecord(records.frame.data(), records.frame.size());
  if (result != kVideoOk) return result;
  // A failed refresh compression shows up only after the frame record is already written.
  if (records.refreshStatus != kVideoOk) return records.refreshStatus;
  if (!records.refresh.empty()) {
    result = WriteRecord(records.refresh.data(), records.refresh.size());
    if (result != kVideoOk) return result;
  }
  // Only after every write succeeds does the frame count: setters lock and outputIndex_ moves on.
  firstFrame_ = false;
  ++outputIndex_;
  return kVideoOk;
}

// The preview of the frame just written, from what it shows.
void CVideoEncoder::ShowFrame() {
  if (!previewOn_ || preview_.size() != kPreviewBytes) return;
  for (int y = 0; y < kScreenSize; ++y) {
    // Rows are taken from the bottom up to fit a bottom-up bitmap, and each 16-bit pixel is stored
    // low byte first.
    const std::uint16_t* in = shownCurrent_.data() + size_t(kScreenSize - 1 - y) * kScreenSize;
    std::uint8_t* out = preview_.data() + size_t(y) * kScreenSize * 2;
    for (int x = 0; x < kScreenSize; ++x) {
      out[2 * x] = std::uint8_t(in[x]);
      out[2 * x + 1] = std::uint8_t(in[x] >> 8);
    }
  }
}

int CVideoEncoder::Close() {
  // Only per-run state is dropped; rates, modes and the worker count survive for the next Open.
  if (reader_ != nullptr) reader_->Close();
  database_.reset();
  preview_ = {};
  lzWork_ = {};
  palette_.reset();
  firstFrame_ = true;
  timeAccumulator_ = 0;
  return kVideoOk;
}

int CVideoEncoder::GetPreviewFrame(BitmapInfoHeader* header, std::unique_ptr<std::uint8_t[]>& bits) const {
  if (firstFrame_) return kVideoNoMoreFrames;
  if (!previewOn_ || preview_.size() != kPreviewBytes) return kVideoFailed;
  // `bits` must arrive empty, so a buffer the caller already holds is never replaced.
  if (header == nullptr || bits) return kVideoBadArgument;
  std::unique_ptr<std::uint8_t[]> copy;
  try {
    // The buffer is left unzeroed, because the memcpy below fills all of it.
    copy = std::make_unique_for_overwrite<std::uint8_t[]>(kPreviewBytes);
  } catch (const std::bad_alloc&) {
    return kVideoNoMemory;
  }
  std::memcpy(copy.get(), preview_.data(), kPreviewBytes);
  *header = BitmapInfoHeader{};
  header->biSize = kBitmapHeaderSize;
  header->biWidth = kScreenSize;
  header->biHeight = kScreenSize;
  header->biPlanes = 1;
  header->biBitCount = 16;
  bits = std::move(copy);
  return kVideoOk;
}

}  // namespace quon::video
