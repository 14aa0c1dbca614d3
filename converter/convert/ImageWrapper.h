#pragma once
// One image of the image library together with the sizes the handheld
// conversion works with. The canvas may be larger than the image (preparation
// pads it to the mode's alignment and to at least 160 x 160); readers of the
// pixels see white outside the image. Every library failure is caught here and
// reported through the result: 0 / 3 for the status operations (1 when the
// library ran out of memory or of room for pixels), false, 0 or null
// otherwise. A wrapper is used by one thread at a time.

#include <cstdint>
#include <memory>

namespace Magick {
class Image;
}

namespace quon {

class CImageWrapper {
 public:
  // Takes ownership of a loaded image. Its sides must fit 16 bits (the
  // loaders refuse larger images before they get here).
  explicit CImageWrapper(std::unique_ptr<Magick::Image> image);
  // Copy-on-write copy of the other's image and sizes; changing the copy never
  // changes the original. A failed copy holds no image.
  CImageWrapper(const CImageWrapper& other);
  CImageWrapper& operator=(const CImageWrapper&) = delete;
  ~CImageWrapper();

  // Drops the library image; every later operation then fails.
  void Release();
  bool HasImage() const { return image_ != nullptr; }

  // Canvas size (what the encoders and the preview produce).
  void GetSize(std::uint16_t& width, std::uint16_t& height) const;
  std::uint16_t GetImageWidth() const { return imageWidth_; }
  std::uint16_t GetImageHeight() const { return imageHeight_; }

  // One more than the number of distinct colours, counted once and kept until
  // Quantize; saturates at 65,535. 0 without an image or when counting failed.
  std::uint16_t GetColorCount();

  // 8-bit red, green and blue of colour-map entry `index`; false without an
  // image, without a colour map or for an index beyond it.
  bool GetColormapEntry(std::uint16_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // A new wrapper holding the region (x, y, width, height) clipped to the
  // image; width and height receive the clipped size. status: 0, 1 (no memory)
  // or 3 (no image, origin outside the image, library failure; null result).
  std::unique_ptr<CImageWrapper> Crop(std::uint32_t x, std::uint32_t y, std::uint32_t& width, std::uint32_t& height,
                                      int& status) const;

  // Colour-space tests. sRGB counts as RGB (ordinary images are read as sRGB).
  bool IsGray() const;
  bool IsRGB() const;
  // True for a colour-mapped (PseudoClass) image.
  bool IsPalette() const;
  // True when the colour space is neither gray nor RGB (CMYK, YCC, ...).
  bool IsOtherColorSpace() const;
  // True for an RGB image whose every pixel is gray (a gray JPEG stored with
  // three components reads as sRGB). Looks at every pixel.
  bool HasOnlyGrayPixels() const;

  // Resizes to exactly width x height (proportions not kept); image and canvas
  // follow. 0 or 3.
  int Scale(std::uint16_t width, std::uint16_t height);
  // 3 when the canvas would be smaller than the image; else stores it.
  int SetCanvasSize(std::uint16_t width, std::uint16_t height);
  // Reduces to at most maxColours without dithering, in sRGB for modes 3 and
  // 5, in gray otherwise; the colour count is counted again when next asked.
  // 0 or 3.
  int Quantize(std::uint32_t maxColours, int mode);
  // Makes the image colour-mapped; 0 at once when it already is. 0 or 3.
  int MakePalette();
  // Converts a CMYK, YCC or other image to sRGB so its pixels read as RGB.
  int TransformToSRGB();

  // The library image, for the pixel readers; null after Release.
  const Magick::Image* GetImage() const { return image_.get(); }

 private:
  std::unique_ptr<Magick::Image> image_;
  std::uint16_t colorCount_ = 0;
  std::uint16_t canvasWidth_ = 0;
  std::uint16_t canvasHeight_ = 0;
  std::uint16_t imageHeight_ = 0;
  std::uint16_t imageWidth_ = 0;
};

}  // namespace quon
