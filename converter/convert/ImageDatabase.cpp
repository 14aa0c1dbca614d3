#include "converter/convert/ImageDatabase.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>

#include "converter/convert/ImageEncoders.h"
#include "converter/convert/ImageEngine.h"
#include "converter/convert/ImageFormat.h"
#include "converter/convert/ImageHeader.h"
#include "converter/convert/RunLength.h"
#include "converter/pdb/LzCompress.h"
#include "converter/pdb/PalmDatabase.h"

namespace quon {

namespace fmt = image_format;

namespace {

bool ModeCode(int mode, std::uint8_t& code) {
  switch (mode) {
    case fmt::kModeBlackWhite: code = fmt::kModeCodeBlackWhite; return true;
    case fmt::kModeGray4: code = fmt::kModeCodeGray4; return true;
    case fmt::kModeGray16: code = fmt::kModeCodeGray16; return true;
    case fmt::kModeColor256: code = fmt::kModeCodeColor256; return true;
    case fmt::kModeColor16: code = fmt::kModeCodeColor16; return true;
    default: return false;
  }
}

// Compresses one bitmap or band by itself. `stored` receives the bytes to
// store: `in` itself, or the front of `scratch`.
int CompressBitmap(int compression, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& scratch,
                   std::span<const std::uint8_t>& stored) {
  if (compression == fmt::kCompressNone) {
    stored = in;
    return 0;
  }
  if (compression == fmt::kCompressRunLength) {
    scratch.resize(RunLengthBound(in.size()));
    CRunLengthEncoder rle;
    rle.SetOutput(scratch.data(), scratch.size());
    rle.PutBytes(in.data(), in.size());
    const long long n = rle.Finish();
    if (n < 0) return kImageFailed;  // cannot happen within the bound
    stored = std::span<const std::uint8_t>(scratch.data(), static_cast<size_t>(n));
    return 0;
  }
  scratch.resize(LzBound(in.size()));
  const int n = LzCompress(in.data(), scratch.data(), in.size(), scratch.size(), LzThreadWorkArea(),
                           /*noHeader=*/false);
  if (n < 0) return kImageFailed;
  stored = std::span<const std::uint8_t>(scratch.data(), static_cast<size_t>(n));
  return 0;
}

// One band as a worker leaves it: its bitmap rows (when it encoded them) and
// the bytes to store, which point into `rows`, `compressed` or the whole
// bitmap (moving the band keeps the vectors' buffers where they are).
struct EncodedBand {
  int status = 0;
  std::vector<std::uint8_t> rows;
  std::vector<std::uint8_t> compressed;
  std::span<const std::uint8_t> stored;
};

// Adds one image record: header, colour table (when given), bitmap bytes.
int AddImageRecord(CPalmDatabase& db, const CImageHeader& header, const CColorTable* table,
                   std::span<const std::uint8_t> bitmap) {
  const std::uint64_t size =
      std::uint64_t{header.Size()} + (table ? table->GetSerializedSize() : 0) + bitmap.size();
  if (size > 0xFFFF) return kPalmBadArgument;  // the builder's answer for a record too large
  int status = 0;
  CPalmRecord* record = db.NewRecord(static_cast<size_t>(size), status);
  if (!record) return status;
  std::uint32_t cursor = 0;
  if ((status = header.Write(*record, cursor)) != 0) return status;
  if (table && (status = table->Write(*record, cursor)) != 0) return status;
  if (!bitmap.empty() &&
      (status = record->Write(cursor, static_cast<std::uint32_t>(bitmap.size()), bitmap.data())) != 0)
    return status;
  return 0;
}

}  // namespace

CImageDatabaseWriter::CImageDatabaseWriter(CImageWrapper& image, std::string name, int mode,
                                           int compression, std::uint32_t serial, std::uint16_t options,
                                           std::optional<std::string> note,
                                           std::function<void(int)> progress,
                                           WorkerPool* workers)
    : image_(image),
      name_(std::move(name)),
      mode_(mode),
      compression_(compression),
      serial_(serial),
      options_(options & 1),
      note_(std::move(note)),
      progress_(std::move(progress)),
      workers_(workers) {}

void CImageDatabaseWriter::Report(int percent) {
  // Banded builds step past 100 on their last band; the caller sees 100.
  if (progress_) progress_(std::min(percent, 100));
}

int CImageDatabaseWriter::Build(std::vector<std::uint8_t>& out) {
  out.clear();
  try {
    CBitmapEncoder encoder(image_, mode_);
    std::uint16_t canvasWidth = 0, canvasHeight = 0;
    image_.GetSize(canvasWidth, canvasHeight);

    // Sizes in 64 bits: 2 x width x height passes 32 bits for large canvases.
    std::uint64_t estimate = encoder.GetBitmapSize() + fmt::kSingleHeaderSize;
    if (mode_ == fmt::kModeColor256) estimate += 2 + 4 * std::uint64_t{image_.GetColorCount()};
    const bool banded = estimate > fmt::kSingleRecordLimit || mode_ == fmt::kModeColor16;
    if (banded && (options_ & 1)) return kImageBandedRefused;

    std::uint8_t modeCode = 0;
    if (!ModeCode(mode_, modeCode)) return kImageFailed;
    if (compression_ < fmt::kCompressNone || compression_ > fmt::kCompressLz) return kImageFailed;

    CPalmDatabase db(name_.c_str(), fmt::kType, fmt::kCreator, CPalmDatabase::kStorageMemory, 0, 0);
    std::span<const std::uint8_t> bitmap;
    const CColorTable* table = nullptr;
    int status = 0;

    if (!banded) {
      CImageHeader header;
      header.name = name_;
      header.flags = static_cast<std::uint8_t>(fmt::kFlagsSingle | compression_);
      header.modeCode = modeCode;
      header.serial = serial_;
      header.canvasWidth = canvasWidth;
      header.canvasHeight = canvasHeight;
      Report(50);
      if ((status = encoder.Encode(bitmap, table)) != 0) return status;
      Report(75);
      std::vector<std::uint8_t> scratch;
      std::span<const std::uint8_t> stored;
      if ((status = CompressBitmap(compression_, bitmap, scratch, stored)) != 0) return status;
      Report(100);
      if ((status = AddImageRecord(db, header, table, stored)) != 0) return status;
    } else {
      // A row wider than a band's budget cannot be banded at all; refuse it
      // before the whole bitmap is encoded for nothing.
      const std::uint64_t bytesPerRow = encoder.GetBytesPerRow();
      const std::uint64_t rowsPerBand = bytesPerRow ? fmt::kBandBitmapBudget / bytesPerRow : 0;
      if (rowsPerBand == 0) return kImageUnreadable;
      const std::uint64_t bandCount = (canvasHeight + rowsPerBand - 1) / rowsPerBand;
      if (bandCount == 0 || bandCount > 0xFFFF) return kImageUnreadable;
      Report(60);
      // Every band is encoded (where rows encode alone) and compressed by
      // itself, so bands are worked on side by side; their records are added
      // here, in band order, with the progress reports.
      const bool byRows = encoder.EncodesByRows();
      if ((status = byRows ? encoder.Check() : encoder.Encode(bitmap, table)) != 0) return status;

      CBandedImageHeader header;
      header.name = name_;
      header.flags = static_cast<std::uint8_t>(
          (mode_ == fmt::kModeColor16 ? fmt::kFlagsColor16 : fmt::kFlagsBanded) | compression_);
      header.modeCode = modeCode;
      header.serial = serial_;
      header.canvasWidth = canvasWidth;
      header.canvasHeight = canvasHeight;
      header.bandCount = static_cast<std::uint16_t>(bandCount);

      auto work = [&](size_t k) {
        EncodedBand band;
        const std::uint64_t first = k * rowsPerBand;
        const std::uint64_t rows = std::min<std::uint64_t>(rowsPerBand, canvasHeight - first);
        std::span<const std::uint8_t> raw;
        if (byRows) {
          band.rows.resize(rows * bytesPerRow);
          band.status = encoder.EncodeRows(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(rows),
                                           band.rows);
          raw = band.rows;
        } else {
          raw = bitmap.subspan(first * bytesPerRow, rows * bytesPerRow);
        }
        if (band.status == 0) band.status = CompressBitmap(compression_, raw, band.compressed, band.stored);
        return band;
      };
      int percent = 60;
      auto add = [&](size_t k, EncodedBand& band) {
        percent += static_cast<int>(40 / bandCount) + 1;
        Report(percent);
        if ((status = band.status) != 0) return false;
        header.bandIndex = static_cast<std::uint16_t>(k);
        header.bandLength =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(rowsPerBand, canvasHeight - k * rowsPerBand) *
                                  bytesPerRow);
        status = AddImageRecord(db, header, k == 0 ? table : nullptr, band.stored);
        return status == 0;
      };
      WorkerPool inline_(1);
      WorkerPool& pool = workers_ ? *workers_ : inline_;
      // A few bands ahead of the records: enough to keep every worker busy,
      // little enough that memory stays a few bands' worth.
      const size_t window = 2 * std::max(pool.Workers(), 1u);
      if (!RunInOrder(pool, static_cast<size_t>(bandCount), window, work, add)) return status;
    }

    if (note_) {
      std::string withNul = *note_;
      withNul.push_back('\0');
      db.AddRecord(withNul.size(), withNul.data(), status);
      if (status != 0) return status;
    }
    status = db.SerializeToMemory(out);
    if (status != 0) out.clear();
    return status;
  } catch (const std::bad_alloc&) {
    out.clear();
    return kImageNoMemory;
  }
}

}  // namespace quon
