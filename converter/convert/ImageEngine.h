#pragma once
// The ImageEngine_* conversion functions (the page's job is CImageEngine, converter/convert/engine/ImageJob.h).
// The image engine: loads an image file or memory block into a CImageWrapper,
// prepares it for a handheld colour mode, converts it into a complete handheld
// image database in memory, and renders 16-bit previews. Plain functions with
// integer status results; no library exception ever leaves them. They keep no
// state of their own and may run on several threads at once, each on its own
// wrappers.
//
// Status codes:
//   0   success
//   1   out of memory
//   2   bad argument: a required pointer is null or an output slot is occupied
//   3   an image operation failed, or a colour mode outside 0, 1, 2, 3, 5 at
//       preparation
//   5   unreadable or empty image, a format outside the twelve supported
//       (BMP GIF JPEG PNG TIFF DICOM JBIG PhotoCD PICT Targa XBM XPM), a side
//       over 65,535, a library failure during conversion or preview, a canvas
//       that does not suit the mode, the automatic choice on an image that is
//       neither gray nor RGB
//   9   the picture is too large to convert: a side over kImageMaxSide or
//       more than kImageMaxPixels pixels
//   10  the image library needed room for pixels in the temporary folder
//       (ImageEngine_temporaryFolder) and it is full or cannot be written
//   100 the image needs the banded layout and options bit 0 refuses it
//   other codes of the database builder pass through unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "converter/convert/ImageWrapper.h"
#include "platform/dib/BitmapInfoHeader.h"

namespace quon {

inline constexpr int kImageOk = 0;
inline constexpr int kImageNoMemory = 1;
inline constexpr int kImageBadArgument = 2;
inline constexpr int kImageFailed = 3;
inline constexpr int kImageUnreadable = 5;
inline constexpr int kImageTooLarge = 9;
inline constexpr int kImageNoTemporarySpace = 10;
inline constexpr int kImageBandedRefused = 100;

// The largest pictures the loaders take; whatever they take converts in every
// mode (the library's limits are sized for it).
inline constexpr std::uint32_t kImageMaxSide = 20000;
inline constexpr std::uint64_t kImageMaxPixels = 128'000'000;

// Place for one loaded image; the caller owns what the engine puts there.
using ImageSlot = std::unique_ptr<CImageWrapper>;
// Progress in percent (0-100); an empty function is never called.
using ImageProgress = std::function<void(int percent)>;
// Buffers the engine hands out. ImageEngine_freeBuffer releases either kind.
using DatabaseBuffer = std::vector<std::uint8_t>;
using PreviewBuffer = std::vector<std::uint16_t>;

// Starts the image library once per process (safe to call again; the engine
// functions call it themselves if the program did not). Also sets the
// library's resource limits and its thread count (1: the server's answer
// threads already run conversions side by side).
void ImageEngine_initialize(const char* argv0);

// Threads a conversion may put to work from now on (0: the machine's, at
// most 8; 1: the converting thread alone). The bytes written never depend
// on it.
void ImageEngine_setThreadCount(unsigned threads);

// The folder where the image library puts pixels beyond its memory limit.
std::string ImageEngine_temporaryFolder();

// Reads the image file at path into a new wrapper in *slot.
// 2: path or slot null, or *slot occupied (left unchanged). 5: not one of the
// supported formats, unreadable or empty. 9: too large. 1 or 10: the library
// ran out of memory or of room in the temporary folder. *slot stays null on
// every failure.
int ImageEngine_loadFromFile(const char* path, ImageSlot* slot);

// Same for `length` bytes at data. The format is found from the bytes alone,
// so Targa and JBIG blocks (which carry no signature) are refused with 5.
int ImageEngine_loadFromBlob(const std::uint8_t* data, size_t length, ImageSlot* slot);

// Without decoding the image: 0 when the file's content (or, for Targa and
// JBIG, its extension) names one of the supported formats, else 5; 2 for a
// null path. For a quick answer while a file is dragged over a window.
int ImageEngine_testFile(const char* path);

// Converts a loaded image into a handheld image database.
//   name  database and image name, UTF-8 (stored as Windows-1252, at most 31
//         bytes); null gives an empty name
//   mode  0, 1, 2, 3, 5, or 4 for the automatic choice
//   compression 0 none, 1 run-length, 2 LZ
//   serial stored in every image header; options bit 0 refuses bands (100)
//   note  UTF-8 or null for none; stored as Windows-1252 with its NUL
// The image itself is not changed: a copy is prepared and encoded. *database
// is cleared first and holds the file's bytes on success, stays empty
// otherwise. Progress sees 25 and 50, then the writer's reports up to 100.
int ImageEngine_convertToDatabase(CImageWrapper* image, const char* name, int mode, int compression,
                                  std::uint32_t serial, std::uint16_t options, const char* note,
                                  const ImageProgress& progress, DatabaseBuffer* database);

// Releases the wrapper in *slot; 2 when slot is null or empty.
int ImageEngine_freeImage(ImageSlot* slot);
// Frees a buffer the engine returned; 2 when buffer is null or empty.
int ImageEngine_freeBuffer(DatabaseBuffer* buffer);
int ImageEngine_freeBuffer(PreviewBuffer* buffer);

// The automatic choice: gray images (a gray colour space, or RGB with only gray
// pixels) 0 (count <= 2), 1 (<= 4) or 2; other RGB images
// 3 (count <= 256) or 5. 5 for other colour spaces or a failed count, 2 for a
// null argument.
int ImageEngine_chooseMode(CImageWrapper* image, int* mode);

// Prepares `image` in place for *mode: colour space, quantisation, palette,
// canvas (at least 160 x 160, width aligned). 3 for a mode outside
// 0, 1, 2, 3, 5 (image unchanged); 5 when the canvas would pass 65,535.
int ImageEngine_prepareForMode(CImageWrapper* image, const int* mode);

// Renders the region (x, y, width, height), clipped to the image, in the
// given mode (4: automatic, chosen on the whole image) into *header and a new
// canvas-sized buffer of RGB 5-5-5 pixels (bit 15 zero), the image's first row
// stored last. 2 when image, header or pixels is null or *pixels is not
// empty. The image itself is not changed.
int ImageEngine_makePreview(CImageWrapper* image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height, int mode, BitmapInfoHeader* header,
                            PreviewBuffer* pixels);

}  // namespace quon
