#pragma once
// Turns one prepared image into a handheld image database ("vIMG"/"View"):
// one image record, or one record per horizontal band for large and 16-bit
// images, then an optional note record. The layout is in ImageFormat.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "converter/convert/ImageWrapper.h"
#include "platform/threads/WorkerPool.h"

namespace quon {

class CImageDatabaseWriter {
 public:
  // name and note are Windows-1252 bytes (at most 31 bytes of the name are
  // kept). Bit 0 of options refuses the banded layout (status 100). The image
  // must be prepared for the mode and outlive the writer. Bands are encoded
  // and compressed on `workers` when given (else on the calling thread);
  // progress is reported on the calling thread either way.
  CImageDatabaseWriter(CImageWrapper& image, std::string name, int mode, int compression,
                       std::uint32_t serial, std::uint16_t options, std::optional<std::string> note,
                       std::function<void(int)> progress, WorkerPool* workers = nullptr);

  // Builds the database into `out` (replaced; empty on failure). Called once.
  // 0; 1 no memory; 3 a mode or compression outside the tables; 5 the canvas
  // does not suit the mode or cannot be split into bands; 100 bands refused;
  // the database builder's codes pass through.
  int Build(std::vector<std::uint8_t>& out);

 private:
  void Report(int percent);

  CImageWrapper& image_;
  std::string name_;
  int mode_;
  int compression_;
  std::uint32_t serial_;
  std::uint16_t options_;
  std::optional<std::string> note_;
  std::function<void(int)> progress_;
  WorkerPool* workers_;
};

}  // namespace quon
