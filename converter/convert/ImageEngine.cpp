// The ImageEngine_* conversion functions (the page's job is CImageEngine, converter/convert/engine/ImageJob.cpp).
#include "converter/convert/ImageEngine.h"

#include <Magick++.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "converter/convert/ImageDatabase.h"
#include "converter/convert/ImageFormat.h"
#include "converter/convert/ImageFormatDetect.h"
#include "converter/convert/ImageLibrary.h"
#include "converter/convert/ImagePixelIterators.h"
#include "converter/convert/ImageWorkers.h"
#include "converter/convert/PngChunks.h"
#include "platform/text/Windows1252.h"

namespace quon {

namespace fmt = image_format;

namespace {

// Files above this are refused before they are read into memory; the
// library's own limits stop what such a file would decode to anyway.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{512} << 20;

struct ModeRules {
  std::uint32_t maxColours;
  std::uint32_t alignment;
};

std::optional<ModeRules> RulesFor(int mode) {
  switch (mode) {
    case fmt::kModeBlackWhite: return ModeRules{2, 16};
    case fmt::kModeGray4: return ModeRules{4, 8};
    case fmt::kModeGray16: return ModeRules{16, 4};
    case fmt::kModeColor256: return ModeRules{253, 2};
    case fmt::kModeColor16: return ModeRules{65535, 2};
    default: return std::nullopt;
  }
}

bool TooLarge(size_t columns, size_t rows) {
  return columns > kImageMaxSide || rows > kImageMaxSide ||
         std::uint64_t{columns} * rows > kImageMaxPixels;
}

// An empty library image set up to read `module` quietly, first frame only.
std::unique_ptr<Magick::Image> ReaderFor(const std::string& module) {
  auto image = std::make_unique<Magick::Image>();
  // Warnings (a corrupt JPEG that still decodes) must not reject the image.
  image->quiet(true);
  // Only the first frame: a thousand-frame GIF is not decoded for nothing.
  // Photo CD takes its resolution from the scene number, so it keeps its own.
  if (module != "PCD") {
    image->subImage(0);
    image->subRange(1);
  }
  // "FORMAT:" forces the module, so the library does not detect again.
  image->magick(module);
  image->fileName(module + ":");
  return image;
}

struct PictureSize {
  size_t columns = 0;
  size_t rows = 0;
};

// The size the picture's header gives, without decoding it (zero when the
// header cannot be read). A picture whose data then turns out damaged still
// has the size its header declared.
PictureSize SizeFromHeader(const Magick::Blob& blob, const std::string& module) {
  std::unique_ptr<Magick::Image> image;
  try {
    image = ReaderFor(module);
    image->ping(blob);
  } catch (const std::exception&) {
  }
  if (!image) return {};
  return {image->columns(), image->rows()};
}

// A library failure for want of resources: memory, or room in the temporary
// folder for pixels beyond the memory limit.
int ResourceFailure(std::uint64_t pixelBytes) {
  return image_library::TemporaryFolderHasRoom(pixelBytes) ? kImageNoMemory
                                                           : kImageNoTemporarySpace;
}

// Why a read failed. A read over the limits fails in ways that depend on the
// format (an empty image, an error about the cache, about memory...), so the
// header decides "too large".
int ReadFailure(const Magick::Blob& blob, const std::string& module, const std::exception* failure) {
  const PictureSize size = SizeFromHeader(blob, module);
  if (TooLarge(size.columns, size.rows)) return kImageTooLarge;
  if (failure != nullptr && image_library::IsResourceFailure(*failure))
    return ResourceFailure(image_library::PixelBytes(size.columns, size.rows));
  return kImageUnreadable;
}

// The status for a failed step of a conversion or preview of `image`.
int StepFailure(int status, const CImageWrapper& image) {
  if (status != kImageNoMemory) return status;
  return ResourceFailure(image_library::PixelBytes(image.GetImageWidth(), image.GetImageHeight()));
}

int LoadBytes(std::span<const std::uint8_t> data, std::string_view extension, ImageSlot* slot) {
  image_library::Ensure();
  const std::string module =
      DetectImageFormat(data.first(std::min(data.size(), kDetectBytes)), extension);
  if (module.empty()) return kImageUnreadable;
  if ((module == "PNG" || module == "MNG" || module == "JNG") && !PngChunksLieInside(data))
    return kImageUnreadable;
  std::optional<Magick::Blob> blob;
  try {
    blob.emplace(data.data(), data.size());
    // Decoding allocates the pixels of the size declared: a small file may
    // declare a gigabyte of them.
    const PictureSize declared = SizeFromHeader(*blob, module);
    if (TooLarge(declared.columns, declared.rows)) return kImageTooLarge;
    auto image = ReaderFor(module);
    image->read(*blob);
    // A warning stays stored in the image, and Magick++ throws it again at
    // the first change of a copy, which does not keep the quiet setting: it
    // has said what it had to, so it goes now.
    MagickCore::ClearMagickException(&image->image()->exception);
    // Transparent pixels keep a colour nobody is meant to see (black,
    // mostly); on the handheld a picture lies on white, so it does here too,
    // for the preview and every conversion.
    if (image->matte()) {
      image->backgroundColor(Magick::Color("white"));
      image->alphaChannel(MagickCore::RemoveAlphaChannel);
      // The library leaves the channel switched on, and colour reduction
      // would still weigh the (now opaque) alpha.
      image->matte(false);
    }
    const size_t columns = image->columns();
    const size_t rows = image->rows();
    if (TooLarge(columns, rows)) return kImageTooLarge;
    if (columns == 0 || rows == 0) return ReadFailure(*blob, module, nullptr);
    *slot = std::make_unique<CImageWrapper>(std::move(image));
    return kImageOk;
  } catch (const std::exception& failure) {
    if (!blob) return kImageNoMemory;
    return ReadFailure(*blob, module, &failure);
  }
}

bool ReadFile(const char* path, size_t limit, std::vector<std::uint8_t>& bytes, bool wholeFile) {
  std::error_code ec;
  const std::filesystem::path p(path);
  if (!std::filesystem::is_regular_file(p, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(p, ec);
  if (ec || (wholeFile && size > limit)) return false;
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  bytes.resize(static_cast<size_t>(std::min<std::uintmax_t>(size, limit)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return true;
}

void Report(const ImageProgress& progress, int percent) {
  if (progress) progress(percent);
}

std::uint16_t Rgb555(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// Fills `pixels` from the prepared canvas, first canvas row stored last.
int RenderPreview(CImageWrapper& image, int mode, std::uint16_t width, std::uint16_t height,
                  PreviewBuffer& pixels) {
  pixels.assign(size_t{width} * height, 0);
  if (mode == fmt::kModeColor256) {
    CColorTable table;
    CPaletteIterator it(image, table);
    it.Begin();
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint16_t* row = pixels.data() + size_t{height - 1 - y} * width;
      for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t index = 0, r = 0, g = 0, b = 0;
        if (!it.Next(index) || table.GetColor(index, r, g, b) != 0) return kImageUnreadable;
        row[x] = Rgb555(r, g, b);
      }
    }
    return kImageOk;
  }
  CPixelIterator it(image);
  it.Begin();
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint16_t* row = pixels.data() + size_t{height - 1 - y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t r = 0, g = 0, b = 0;
      if (!it.Next(r, g, b)) return kImageUnreadable;
      switch (mode) {
        case fmt::kModeBlackWhite: row[x] = r != 0 ? 0x7FFF : 0; break;
        case fmt::kModeGray4: row[x] = static_cast<std::uint16_t>((21 * (r / 64)) / 2 * 0x421); break;
        case fmt::kModeGray16: row[x] = static_cast<std::uint16_t>((17 * (r / 16)) / 8 * 0x421); break;
        default: row[x] = Rgb555(r, g, b); break;
      }
    }
  }
  return kImageOk;
}

}  // namespace

void ImageEngine_initialize(const char* argv0) { image_library::Initialize(argv0); }

void ImageEngine_setThreadCount(unsigned threads) { SetImageWorkerCount(threads); }

std::string ImageEngine_temporaryFolder() { return image_library::TemporaryFolder(); }

int ImageEngine_loadFromFile(const char* path, ImageSlot* slot) {
  if (!path || !slot || *slot) return kImageBadArgument;
  try {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, kMaxFileBytes, bytes, true) || bytes.empty()) return kImageUnreadable;
    const std::string extension = std::filesystem::path(path).extension().string();
    return LoadBytes(bytes, extension, slot);
  } catch (const std::bad_alloc&) {
    return kImageNoMemory;
  } catch (const std::exception&) {
    return kImageUnreadable;
  }
}

int ImageEngine_loadFromBlob(const std::uint8_t* data, size_t length, ImageSlot* slot) {
  if (!data || length == 0 || !slot || *slot) return kImageBadArgument;
  return LoadBytes(std::span<const std::uint8_t>(data, length), "", slot);
}

int ImageEngine_testFile(const char* path) {
  if (!path) return kImageBadArgument;
  try {
    std::vector<std::uint8_t> head;
    if (!ReadFile(path, kDetectBytes, head, false) || head.empty()) return kImageUnreadable;
    const std::string extension = std::filesystem::path(path).extension().string();
    return DetectImageFormat(head, extension).empty() ? kImageUnreadable : kImageOk;
  } catch (const std::exception&) {
    return kImageUnreadable;
  }
}

int ImageEngine_freeImage(ImageSlot* slot) {
  if (!slot || !*slot) return kImageBadArgument;
  (*slot)->Release();
  slot->reset();
  return kImageOk;
}

int ImageEngine_freeBuffer(DatabaseBuffer* buffer) {
  if (!buffer || buffer->empty()) return kImageBadArgument;
  DatabaseBuffer().swap(*buffer);
  return kImageOk;
}

int ImageEngine_freeBuffer(PreviewBuffer* buffer) {
  if (!buffer || buffer->empty()) return kImageBadArgument;
  PreviewBuffer().swap(*buffer);
  return kImageOk;
}

int ImageEngine_chooseMode(CImageWrapper* image, int* mode) {
  if (!image || !mode || !image->HasImage()) return kImageBadArgument;
  const std::uint16_t count = image->GetColorCount();
  if (count == 0) return kImageUnreadable;
  if (image->IsGray() || image->HasOnlyGrayPixels()) {
    *mode = count <= 2 ? fmt::kModeBlackWhite : count <= 4 ? fmt::kModeGray4 : fmt::kModeGray16;
  } else if (image->IsRGB()) {
    *mode = count <= 256 ? fmt::kModeColor256 : fmt::kModeColor16;
  } else {
    return kImageUnreadable;
  }
  return kImageOk;
}

int ImageEngine_prepareForMode(CImageWrapper* image, const int* modeSlot) {
  if (!image || !modeSlot || !image->HasImage()) return kImageBadArgument;
  const int mode = *modeSlot;
  const std::optional<ModeRules> rules = RulesFor(mode);
  if (!rules) return kImageFailed;

  // CMYK, Photo CD's YCC and the like would be read as RGB by the encoders.
  if (image->IsOtherColorSpace() && image->TransformToSRGB() != kImageOk) return kImageFailed;

  std::uint16_t width = 0, height = 0;
  image->GetSize(width, height);
  const bool rgb = image->IsRGB();
  const std::uint16_t count = image->GetColorCount();
  if (count == 0) return kImageUnreadable;

  std::uint32_t newWidth = width;
  if (newWidth < fmt::kMinCanvas) {
    newWidth = fmt::kMinCanvas;
  } else if (newWidth % rules->alignment != 0) {
    newWidth += rules->alignment - newWidth % rules->alignment;
  }
  const std::uint32_t newHeight = std::max<std::uint32_t>(height, fmt::kMinCanvas);
  if (newWidth > fmt::kMaxSide) return kImageUnreadable;

  const bool grayMode = mode == fmt::kModeBlackWhite || mode == fmt::kModeGray4 ||
                        mode == fmt::kModeGray16;
  if (count > rules->maxColours || (rgb && grayMode)) {
    const int status = image->Quantize(rules->maxColours, mode);
    if (status != kImageOk) return status;
  }
  if (mode == fmt::kModeColor256 && !image->IsPalette()) {
    const int status = image->MakePalette();
    if (status != kImageOk) return status;
  }

  if (newWidth != width || newHeight != height)
    return image->SetCanvasSize(static_cast<std::uint16_t>(newWidth), static_cast<std::uint16_t>(newHeight));
  return kImageOk;
}

int ImageEngine_convertToDatabase(CImageWrapper* image, const char* name, int mode, int compression,
                                  std::uint32_t serial, std::uint16_t options, const char* note,
                                  const ImageProgress& progress, DatabaseBuffer* database) {
  if (!database) return kImageBadArgument;
  database->clear();
  if (!image || !image->HasImage()) return kImageBadArgument;
  try {
    image_library::Ensure();
    if (mode == fmt::kModeAutomatic) {
      const int status = ImageEngine_chooseMode(image, &mode);
      if (status != kImageOk) return status;
    }
    Report(progress, 25);
    // Prepare a copy: the loaded image stays as it is for the next save or
    // preview in another mode.
    CImageWrapper copy(*image);
    if (!copy.HasImage()) return kImageUnreadable;
    int status = ImageEngine_prepareForMode(&copy, &mode);
    if (status != kImageOk) return StepFailure(status, copy);
    Report(progress, 50);
    std::optional<std::string> note1252;
    if (note) note1252 = Utf8ToWindows1252(note);
    const std::shared_ptr<WorkerPool> workers = ImageWorkers();
    CImageDatabaseWriter writer(copy, Utf8ToWindows1252(name ? name : ""), mode, compression, serial,
                                options, std::move(note1252), progress, workers.get());
    status = writer.Build(*database);
    if (status != kImageOk) database->clear();
    return status;
  } catch (const std::exception& failure) {
    database->clear();
    return image_library::IsResourceFailure(failure) ? StepFailure(kImageNoMemory, *image)
                                                     : kImageUnreadable;
  }
}

int ImageEngine_makePreview(CImageWrapper* image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height, int mode, BitmapInfoHeader* header,
                            PreviewBuffer* pixels) {
  if (!image || !header || !pixels || !pixels->empty()) return kImageBadArgument;
  try {
    image_library::Ensure();
    int status = kImageOk;
    std::unique_ptr<CImageWrapper> crop = image->Crop(x, y, width, height, status);
    if (!crop) return status != kImageOk ? StepFailure(status, *image) : kImageFailed;
    if (mode == fmt::kModeAutomatic) {
      status = ImageEngine_chooseMode(image, &mode);
      if (status != kImageOk) return status;
    }
    status = ImageEngine_prepareForMode(crop.get(), &mode);
    if (status != kImageOk) return StepFailure(status, *crop);
    std::uint16_t canvasWidth = 0, canvasHeight = 0;
    crop->GetSize(canvasWidth, canvasHeight);
    PreviewBuffer buffer;
    status = RenderPreview(*crop, mode, canvasWidth, canvasHeight, buffer);
    if (status != kImageOk) return status;
    *header = BitmapInfoHeader{};
    header->biSize = sizeof(BitmapInfoHeader);
    header->biWidth = canvasWidth;
    header->biHeight = canvasHeight;
    header->biPlanes = 1;
    header->biBitCount = 16;
    *pixels = std::move(buffer);
    return kImageOk;
  } catch (const std::exception& failure) {
    return image_library::IsResourceFailure(failure) ? StepFailure(kImageNoMemory, *image)
                                                     : kImageUnreadable;
  }
}

}  // namespace quon
