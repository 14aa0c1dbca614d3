/*
 * Builds the list of reader prototypes, starts and ends each one's platform support, and hands out
 * fresh readers chosen by file extension. InitSupport must run before GetSupportStatus has
 * anything to report, because status_ stays empty until then. CreateReader copies a prototype
 * through CreateInstance, so the prototypes held in readers_ are never opened themselves. The
 * destructor ends support on every non-null prototype.
 */
#include "converter/video/VideoReaderRegistry.h"

#include "converter/video/AviReader.h"
#include "converter/video/QuickTimeReader.h"
#include "platform/text/AsciiCase.h"

namespace quon::video {
namespace {

// The push order fixes the indices, AVI at 0 and movie at 1, and the engine's warning bits follow
// these indices.
std::vector<std::unique_ptr<CVideoReader>> StandardReaders() {
  std::vector<std::unique_ptr<CVideoReader>> readers;
  readers.push_back(std::make_unique<CAVIReader>());
  readers.push_back(std::make_unique<CQuickTimeReader>());
  return readers;
}

}  // namespace

CVideoReaderRegistry::CVideoReaderRegistry() : readers_(StandardReaders()) {}

CVideoReaderRegistry::CVideoReaderRegistry(std::vector<std::unique_ptr<CVideoReader>> readers)
    : readers_(std::move(readers)) {}

CVideoReaderRegistry::~CVideoReaderRegistry() {
  for (auto& reader : readers_)
    if (reader) reader->TermSupport();
}

void CVideoReaderRegistry::InitSupport() {
  // Cleared first so that a second call replaces the results instead of appending to them, keeping
  // status_[i] paired with readers_[i].
  status_.clear();
  for (auto& reader : readers_) status_.push_back(reader->InitSupport());
}

int CVideoReaderRegistry::GetReaderInfo(size_t index, const char** name,
                                        const char** extension) const {
  if (index >= readers_.size()) return kVideoNoMoreFrames;
  return readers_[index]->GetInfo(name, extension);
}

int CVideoReaderRegistry::GetSupportStatus(size_t index, int* status) const {
  if (index >= readers_.size() || index >= status_.size()) return kVideoNoMoreFrames;
  if (status == nullptr) return kVideoBadArgument;
  *status = status_[index];
  return kVideoOk;
}

int CVideoReaderRegistry::CreateReader(const char* extension,
                                       std::unique_ptr<CVideoReader>* reader) const {
  if (extension == nullptr || reader == nullptr) return kVideoBadArgument;
  for (const auto& candidate : readers_) {
    const char* own = nullptr;
    // Only the extension is wanted, so null is passed for the name; the first reader in index
    // order whose extension matches is the one used.
    candidate->GetInfo(nullptr, &own);
    if (own != nullptr && EqualsNoCase(own, extension)) {
      *reader = candidate->CreateInstance();
      return *reader ? kVideoOk : kVideoNoMemory;
    }
  }
  return kVideoNoMoreFrames;
}

}  // namespace quon::video
