#pragma once
// The reader registry: one object of each reader kind (AVI at index 0, movie
// at index 1), their support status, and fresh readers by file extension.

#include <cstddef>
#include <memory>
#include <vector>

#include "converter/video/VideoReader.h"

namespace quon::video {

class CVideoReaderRegistry {
 public:
  // Registers the AVI reader, then the movie reader.
  CVideoReaderRegistry();
  // Registers the given readers in order (tests inject their own).
  explicit CVideoReaderRegistry(std::vector<std::unique_ptr<CVideoReader>> readers);
  // Ends every reader's support.
  ~CVideoReaderRegistry();
  CVideoReaderRegistry(const CVideoReaderRegistry&) = delete;
  CVideoReaderRegistry& operator=(const CVideoReaderRegistry&) = delete;

  // Starts every reader's support and keeps each result.
  void InitSupport();
  size_t GetReaderCount() const { return readers_.size(); }
  // 4 when the index is not below the reader count; else the reader's GetInfo.
  int GetReaderInfo(size_t index, const char** name, const char** extension) const;
  // 4 when the index is not below the reader count or support was never
  // started; else 0 with the reader's InitSupport result in *status.
  int GetSupportStatus(size_t index, int* status) const;
  // A new reader for the extension (letters compared without regard to
  // case): 0; 1 when it cannot be made; 2 for a null argument; 4 when no
  // reader has that extension. The support status is not consulted.
  int CreateReader(const char* extension, std::unique_ptr<CVideoReader>* reader) const;

 private:
  std::vector<std::unique_ptr<CVideoReader>> readers_;
  std::vector<int> status_;
};

}  // namespace quon::video
