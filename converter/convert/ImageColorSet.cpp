/*
 * Counts an image's distinct colours and builds exact colour maps. Both use ColourSet, an
 * open-addressing hash set with linear probing over packed 64-bit pixel keys that numbers each key
 * by its first appearance. CountDistinctColours reads rows through a read-only view and stops as
 * soon as the limit is passed. MakeExactPalette makes two passes. The first collects up to 256
 * keys. The second writes the colour map in order of first appearance and stores each pixel's
 * index, using Insert only to look keys up.
 */
#include "converter/convert/ImageColorSet.h"

#include <cstdint>
#include <memory>

#include "converter/convert/ImageCacheView.h"

namespace quon {

namespace {

// Must be a power of two: Slot masks with size - 1, and Grow only doubles.
constexpr size_t kFirstTableSize = 256;

// Multiplying spreads every key bit into the high part of the product, and the mask keeps the low
// bits from bit 40 up; with 256 slots the slot is bits 40-47 of the product.
size_t Slot(std::uint64_t key, size_t mask) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
}

// A key packs only the four PixelPacket fields, so a colour space with a fourth colour channel is
// left to the library.
bool HasFourthChannel(const MagickCore::Image* image) {
  return image->colorspace == MagickCore::CMYKColorspace;
}

}  // namespace

ColourSet::ColourSet(size_t maxColours)
    : max_(maxColours), slotKeys_(kFirstTableSize), slotIndex_(kFirstTableSize, -1) {}

// Twice the slots, every key in its new place; positions stay as they were.
void ColourSet::Grow() {
  // Keys are re-placed in position order, so each slot's stored index is still that key's position
  // in keys_.
  const size_t size = slotKeys_.size() * 2;
  std::vector<std::uint64_t> keys(size);
  std::vector<std::int32_t> index(size, -1);
  const size_t mask = size - 1;
  for (size_t i = 0; i < keys_.size(); ++i) {
    size_t h = Slot(keys_[i], mask);
    while (index[h] >= 0) h = (h + 1) & mask;
    keys[h] = keys_[i];
    index[h] = static_cast<std::int32_t>(i);
  }
  slotKeys_.swap(keys);
  slotIndex_.swap(index);
}

// A key already present returns its position even when the set is full, so Insert also serves as a
// lookup. With max 2 and keys A, B: A again gives 0, and a new C gives -1.
long ColourSet::Insert(std::uint64_t key) {
  size_t mask = slotKeys_.size() - 1;
  size_t h = Slot(key, mask);
  for (;; h = (h + 1) & mask) {
    if (slotIndex_[h] < 0) break;
    if (slotKeys_[h] == key) return slotIndex_[h];
  }
  if (keys_.size() >= max_) return -1;
  // At most half full, so that probes stay short.
  if (2 * (keys_.size() + 1) > slotKeys_.size()) {
    Grow();
    mask = slotKeys_.size() - 1;
    // The empty slot found before growing belongs to the old table, so the probe is repeated.
    for (h = Slot(key, mask); slotIndex_[h] >= 0; h = (h + 1) & mask) {
    }
  }
  slotKeys_[h] = key;
  // The new key's position is the count before it is appended.
  slotIndex_[h] = static_cast<std::int32_t>(keys_.size());
  keys_.push_back(key);
  return slotIndex_[h];
}

size_t CountDistinctColours(const Magick::Image& image, size_t limit) {
  const MagickCore::Image* core = image.constImage();
  // The library count is capped at limit as well, so both paths return the same range.
  if (HasFourthChannel(core)) return std::min(image.totalColors(), limit);
  ColourSet set(limit);
  ImageCacheView view(core);
  const size_t width = core->columns;
  // Without an alpha channel, opacity stays out of the key, since its value there is undefined.
  const bool matte = core->matte != MagickCore::MagickFalse;
  std::uint64_t last = 0;
  bool haveLast = false;
  for (size_t y = 0; y < core->rows; ++y) {
    const MagickCore::PixelPacket* row = view.Row(y, width);
    if (!row) throw Magick::ErrorCache("cannot read the image's pixels");
    for (size_t x = 0; x < width; ++x) {
      const std::uint64_t key = ColourSet::Key(row[x], matte);
      // A pixel equal to the one before it, across row ends too, costs one comparison and no
      // probe.
      if (haveLast && key == last) continue;
      last = key;
      haveLast = true;
      // The first colour past the limit ends the scan.
      if (set.Insert(key) < 0) return limit;
    }
  }
  return set.Size();
}

bool MakeExactPalette(Magick::Image& image) {
  if (HasFourthChannel(image.constImage())) return false;
  ColourSet set(256);
  const bool matte = image.constImage()->matte != MagickCore::MagickFalse;
  {
    ImageCacheView view(image.constImage());
    const size_t width = image.columns();
    for (size_t y = 0; y < image.rows(); ++y) {
      const MagickCore::PixelPacket* row = view.Row(y, width);
      if (!row) return false;
      for (size_t x = 0; x < width; ++x) {
        const std::uint64_t key = ColourSet::Key(row[x], matte);
        if ((x == 0 || key != ColourSet::Key(row[x - 1], matte)) && set.Insert(key) < 0) return false;
      }
    }
  }
  // Gives the Magick++ image its own pixels before they are written.
  image.modifyImage();
  MagickCore::Image* core = image.image();
  // Map entry i is the colour at position i, so a key's Insert result is its colour-map index.
  if (!MagickCore::AcquireImageColormap(core, set.Size())) return false;
  for (size_t i = 0; i < set.Size(); ++i) {
    const std::uint64_t k = set.Keys()[i];
    MagickCore::PixelPacket& c = core->colormap[i];
    c.red = static_cast<MagickCore::Quantum>(k);
    c.green = static_cast<MagickCore::Quantum>(k >> 16);
    c.blue = static_cast<MagickCore::Quantum>(k >> 32);
    // Without alpha, opacity 0 marks each entry opaque.
    c.opacity = matte ? static_cast<MagickCore::Quantum>(k >> 48) : MagickCore::Quantum{0};  // opaque
  }
  // Held by unique_ptr so that the throws below still free it.
  std::unique_ptr<MagickCore::ExceptionInfo, decltype(&MagickCore::DestroyExceptionInfo)> ex(
      MagickCore::AcquireExceptionInfo(), MagickCore::DestroyExceptionInfo);
  const size_t width = core->columns;
  for (size_t y = 0; y < core->rows; ++y) {
    MagickCore::PixelPacket* row =
        MagickCore::GetAuthenticPixels(core, 0, static_cast<ssize_t>(y), width, 1, ex.get());
    MagickCore::IndexPacket* indexes = MagickCore::GetAuthenticIndexQueue(core);
    if (!row || !indexes) throw Magick::ErrorCache("cannot write the image's pixels");
    // Runs of one colour need one look-up.
    std::uint64_t last = 0;
    MagickCore::IndexPacket lastIndex = 0;
    for (size_t x = 0; x < width; ++x) {
      const std::uint64_t key = ColourSet::Key(row[x], matte);
      if (x == 0 || key != last) {
        last = key;
        // The first pass inserted every key this pass reads, so this only finds a position; it
        // never adds a key or returns -1.
        lastIndex = static_cast<MagickCore::IndexPacket>(set.Insert(key));
      }
      indexes[x] = lastIndex;
    }
    // Stores this row's indexes before the next row is taken.
    if (!MagickCore::SyncAuthenticPixels(core, ex.get()))
      throw Magick::ErrorCache("cannot write the image's pixels");
  }
  return true;
}

}  // namespace quon
