// Feeds random blocks to the image engine's load-and-convert path, as the
// server does with fetched images: every input must end in a status code,
// with no crash, no exception escaping and no output on failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "converter/convert/ImageEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    quon::ImageEngine_initialize(nullptr);
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  // The first byte picks the mode and compression; the rest is the image.
  const int modes[] = {0, 1, 2, 3, 4, 5};
  const int mode = modes[data[0] % 6];
  const int compression = (data[0] / 6) % 3;
  quon::ImageSlot slot;
  const int loaded = quon::ImageEngine_loadFromBlob(data + 1, size - 1, &slot);
  if (loaded != 0) {
    if (slot) std::abort();
    return 0;
  }
  quon::DatabaseBuffer db;
  const int status = quon::ImageEngine_convertToDatabase(slot.get(), "fuzz", mode, compression, 0,
                                                         0, nullptr, nullptr, &db);
  if (status != 0 && !db.empty()) std::abort();
  quon::BitmapInfoHeader header;
  quon::PreviewBuffer pixels;
  quon::ImageEngine_makePreview(slot.get(), 0, 0, 160, 160, mode, &header, &pixels);
  quon::ImageEngine_freeImage(&slot);
  return 0;
}
