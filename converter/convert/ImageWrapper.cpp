#include "converter/convert/ImageWrapper.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>

#include "converter/convert/GrayQuantizer.h"
#include "converter/convert/ImageColorSet.h"
#include "converter/convert/ImageEngine.h"
#include "converter/convert/ImageFormat.h"
#include "converter/convert/ImageLibrary.h"
#include "converter/convert/ImageScaler.h"
#include "converter/convert/ImageWorkers.h"

namespace quon {

namespace {

// The status of a failed operation: 1 when the library ran out of resources
// (memory, room for pixels), else 3.
int FailureStatus(const std::exception& failure) {
  return image_library::IsResourceFailure(failure) ? kImageNoMemory : kImageFailed;
}

std::uint16_t Side(size_t n) {
  // The loaders refuse larger images; a larger side here would be a bug.
  return static_cast<std::uint16_t>(std::min<size_t>(n, image_format::kMaxSide));
}

}  // namespace

CImageWrapper::CImageWrapper(std::unique_ptr<Magick::Image> image) : image_(std::move(image)) {
  if (image_) {
    imageWidth_ = canvasWidth_ = Side(image_->columns());
    imageHeight_ = canvasHeight_ = Side(image_->rows());
  }
}

CImageWrapper::CImageWrapper(const CImageWrapper& other)
    : colorCount_(other.colorCount_),
      canvasWidth_(other.canvasWidth_),
      canvasHeight_(other.canvasHeight_),
      imageHeight_(other.imageHeight_),
      imageWidth_(other.imageWidth_) {
  if (!other.image_) return;
  try {
    image_ = std::make_unique<Magick::Image>(*other.image_);
  } catch (const std::exception&) {
    image_.reset();
  }
}

CImageWrapper::~CImageWrapper() = default;

void CImageWrapper::Release() { image_.reset(); }

void CImageWrapper::GetSize(std::uint16_t& width, std::uint16_t& height) const {
  width = canvasWidth_;
  height = canvasHeight_;
}

std::uint16_t CImageWrapper::GetColorCount() {
  if (colorCount_ != 0 || !image_) return colorCount_;
  try {
    // 65,534 or more distinct colours all count as "very many": the automatic
    // choice then picks 16-bit colour, and nothing quantises in that mode.
    const size_t n = CountDistinctColours(*image_, 65534);
    colorCount_ = n == 0 ? 0 : static_cast<std::uint16_t>(n + 1);  // none counted: a failed count
  } catch (const std::exception&) {
    colorCount_ = 0;
  }
  return colorCount_;
}

bool CImageWrapper::GetColormapEntry(std::uint16_t index, std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const {
  if (!image_) return false;
  try {
    if (image_->classType() != MagickCore::PseudoClass) return false;
    if (index >= image_->colorMapSize()) return false;
    const Magick::Color c = image_->colorMap(index);
    red = image_library::ToByte(c.redQuantum());
    green = image_library::ToByte(c.greenQuantum());
    blue = image_library::ToByte(c.blueQuantum());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<CImageWrapper> CImageWrapper::Crop(std::uint32_t x, std::uint32_t y, std::uint32_t& width,
                                                   std::uint32_t& height, int& status) const {
  status = kImageOk;
  if (!image_ || x >= imageWidth_ || y >= imageHeight_ || width == 0 || height == 0) {
    status = kImageFailed;
    return nullptr;
  }
  // 32-bit arithmetic: x < image width <= 65,535, so nothing wraps.
  width = std::min<std::uint32_t>(width, imageWidth_ - x);
  height = std::min<std::uint32_t>(height, imageHeight_ - y);
  try {
    auto region = std::make_unique<Magick::Image>(*image_);
    // Cropping a copy keeps colour space and storage class, so a preview of a
    // region is prepared like the conversion of the whole image.
    region->crop(Magick::Geometry(width, height, x, y));
    region->repage();
    return std::make_unique<CImageWrapper>(std::move(region));
  } catch (const std::exception& failure) {
    status = FailureStatus(failure);
  }
  return nullptr;
}

bool CImageWrapper::IsGray() const {
  if (!image_) return false;
  try {
    return image_library::IsGraySpace(image_->colorSpace());
  } catch (const std::exception&) {
    return false;
  }
}

bool CImageWrapper::IsRGB() const {
  if (!image_) return false;
  try {
    return image_library::IsRgbSpace(image_->colorSpace());
  } catch (const std::exception&) {
    return false;
  }
}

bool CImageWrapper::IsPalette() const {
  if (!image_) return false;
  try {
    return image_->classType() == MagickCore::PseudoClass;
  } catch (const std::exception&) {
    return false;
  }
}

bool CImageWrapper::IsOtherColorSpace() const {
  if (!image_) return false;
  try {
    const auto cs = image_->colorSpace();
    return !image_library::IsGraySpace(cs) && !image_library::IsRgbSpace(cs);
  } catch (const std::exception&) {
    return false;
  }
}

bool CImageWrapper::HasOnlyGrayPixels() const {
  if (!image_ || !IsRGB()) return false;
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  const bool gray = MagickCore::IdentifyImageGray(image_->constImage(), exception) !=
                    MagickCore::UndefinedType;
  MagickCore::DestroyExceptionInfo(exception);
  return gray;
}

int CImageWrapper::Scale(std::uint16_t width, std::uint16_t height) {
  if (!image_ || width == 0 || height == 0) return kImageFailed;
  try {
    // The library's own scale for what the faster one leaves to it.
    if (MagickCore::Image* scaled = ScaleLikeLibrary(image_->constImage(), width, height, *ImageWorkers())) {
      image_->replaceImage(scaled);
    } else {
      Magick::Geometry g(width, height);
      g.aspect(true);
      image_->scale(g);
    }
    imageWidth_ = canvasWidth_ = Side(image_->columns());
    imageHeight_ = canvasHeight_ = Side(image_->rows());
    colorCount_ = 0;
    return kImageOk;
  } catch (const std::exception& failure) {
    return FailureStatus(failure);
  }
}

int CImageWrapper::SetCanvasSize(std::uint16_t width, std::uint16_t height) {
  if (!image_ || width < imageWidth_ || height < imageHeight_) return kImageFailed;
  canvasWidth_ = width;
  canvasHeight_ = height;
  return kImageOk;
}

int CImageWrapper::Quantize(std::uint32_t maxColours, int mode) {
  if (!image_) return kImageFailed;
  try {
    image_->quantizeDither(false);
    image_->quantizeColors(maxColours);
    // Colour modes quantise in sRGB: in (linear) RGB the result stays linear
    // and comes out too dark.
    const bool colour = mode == image_format::kModeColor256 || mode == image_format::kModeColor16;
    // The library turns colour into gray with Rec.709 weights; the handheld
    // images were always made with Rec.601 (pure red is level 76, not 54).
    if (!colour && !image_library::IsGraySpace(image_->colorSpace()))
      image_->grayscale(MagickCore::Rec601LumaPixelIntensityMethod);
    image_->quantizeColorSpace(colour ? MagickCore::sRGBColorspace : MagickCore::GRAYColorspace);
    if (colour || !QuantizeGrayLikeLibrary(*image_, maxColours, *ImageWorkers()))
      image_->quantize(false);
    colorCount_ = 0;  // counted again when asked: gray modes never ask
    return kImageOk;
  } catch (const std::exception& failure) {
    colorCount_ = 0;
    return FailureStatus(failure);
  }
}

int CImageWrapper::MakePalette() {
  if (!image_) return kImageFailed;
  try {
    if (image_->classType() == MagickCore::PseudoClass) return kImageOk;
    // Few colours: map them exactly in one pass. The library's own way
    // quantises to 65,536 colours, which is slow and needless here.
    if (!MakeExactPalette(*image_)) image_->classType(MagickCore::PseudoClass);
    return kImageOk;
  } catch (const std::exception& failure) {
    return FailureStatus(failure);
  }
}

int CImageWrapper::TransformToSRGB() {
  if (!image_) return kImageFailed;
  try {
    image_->colorSpace(MagickCore::sRGBColorspace);
    colorCount_ = 0;
    return kImageOk;
  } catch (const std::exception& failure) {
    return FailureStatus(failure);
  }
}

}  // namespace quon
