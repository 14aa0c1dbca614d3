// The faster scale against the image library's own, pixel for pixel: the
// library is the oracle, over shrinking and growing by whole and odd
// ratios, one-pixel sides and the picture kinds the loaders give.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "converter/convert/ImageEngine.h"
#include "converter/convert/ImageScaler.h"

namespace quon {
namespace {

// Makes an RGB picture whose channels each take the low 16 bits of a seeded draw. modifyImage
// before getPixels makes the pixels writable for this image, and syncPixels writes them back.
Magick::Image Noise(size_t width, size_t height, std::uint32_t seed) {
  Magick::Image image(Magick::Geometry(width, height), Magick::Color("black"));
  image.type(Magick::TrueColorType);
  image.modifyImage();
  std::mt19937 random(seed);
  MagickCore::PixelPacket* p = image.getPixels(0, 0, width, height);
  for (size_t i = 0; i < width * height; ++i, ++p) {
    p->red = std::uint16_t(random());
    p->green = std::uint16_t(random());
    p->blue = std::uint16_t(random());
  }
  image.syncPixels();
  return image;
}

// Collects red, green and blue of each pixel in row order, so two images compare channel by
// channel; alpha is left out.
std::vector<std::uint16_t> Channels(const Magick::Image& image) {
  std::vector<std::uint16_t> values;
  const MagickCore::PixelPacket* p = image.getConstPixels(0, 0, image.columns(), image.rows());
  for (size_t i = 0; i < image.columns() * image.rows(); ++i)
    values.insert(values.end(), {p[i].red, p[i].green, p[i].blue});
  return values;
}

// Scales `image` both ways; true when this scale covered it.
bool Compare(const Magick::Image& image, size_t columns, size_t rows, WorkerPool& workers,
             const std::string& what) {
  Magick::Image library(image);
  Magick::Geometry size(columns, rows);
  // aspect(true) makes the library scale to exactly columns by rows instead of keeping the ratio,
  // so both sides aim at the same size.
  size.aspect(true);
  library.scale(size);
  MagickCore::Image* ours = ScaleLikeLibrary(image.constImage(), columns, rows, workers);
  // A null result means ScaleLikeLibrary declined the picture; the callers expect true, so this
  // counts as a failure for sizes it should cover.
  if (ours == nullptr) return false;
  const Magick::Image result(ours);
  EXPECT_EQ(result.columns(), columns);
  EXPECT_EQ(result.rows(), rows);
  EXPECT_EQ(result.classType(), library.classType()) << what;
  EXPECT_EQ(result.colorSpace(), library.colorSpace()) << what;
  EXPECT_EQ(Channels(result), Channels(library)) << what;
  return true;
}

TEST(ImageScaler, SamePixelsAsTheLibrary) {
  ImageEngine_initialize(nullptr);
  struct Sizes {
    size_t inColumns, inRows, outColumns, outRows;
  };
  const Sizes cases[] = {
      {400, 300, 200, 150}, {401, 299, 200, 150}, {640, 480, 320, 240}, {333, 222, 160, 160},
      {100, 50, 160, 160},  {170, 200, 85, 100},  {97, 89, 13, 7},      {7, 5, 31, 29},
      {300, 1, 17, 3},      {1, 300, 3, 17},      {250, 250, 250, 99},  {250, 250, 99, 250},
      {1000, 10, 999, 11},  {3, 3, 1, 1},         {123, 457, 456, 124}, {640, 480, 460, 380},
  };
  // Both one and four workers must give the library's pixels, so how the work is split cannot
  // change the result.
  for (unsigned threads : {1u, 4u}) {
    WorkerPool workers(threads);
    // Each case gets its own seed, so no two pictures are alike.
    std::uint32_t seed = 1;
    for (const Sizes& c : cases) {
      const std::string what = std::to_string(c.inColumns) + "x" + std::to_string(c.inRows) + " to " +
                               std::to_string(c.outColumns) + "x" + std::to_string(c.outRows);
      EXPECT_TRUE(Compare(Noise(c.inColumns, c.inRows, seed++), c.outColumns, c.outRows, workers, what)) << what;
    }
    // Random sizes both ways.
    std::mt19937 random(77);
    for (int i = 0; i < 40; ++i) {
      const size_t w = 1 + random() % 300, h = 1 + random() % 300, ow = 1 + random() % 300,
                   oh = 1 + random() % 300;
      const std::string what = "random " + std::to_string(w) + "x" + std::to_string(h) + " to " +
                               std::to_string(ow) + "x" + std::to_string(oh);
      // Equal sizes are skipped because ScaleLikeLibrary returns null for them, which would fail
      // the EXPECT_TRUE below.
      if (w == ow && h == oh) continue;
      EXPECT_TRUE(Compare(Noise(w, h, seed++), ow, oh, workers, what)) << what;
    }
  }
}

TEST(ImageScaler, PicturesAsTheLoadersGiveThem) {
  ImageEngine_initialize(nullptr);
  WorkerPool workers(4);
  // A colour-mapped drawing, a gray picture and a JPEG photo, read back.
  Magick::Image drawing(Magick::Geometry(640, 480), Magick::Color("white"));
  drawing.fillColor(Magick::Color("red"));
  drawing.draw(Magick::DrawableRectangle(20, 40, 300, 200));
  // PaletteType makes the drawing colour-mapped.
  drawing.type(Magick::PaletteType);
  Magick::Image gray = Noise(301, 203, 9);
  gray.type(Magick::GrayscaleType);
  Magick::Image jpeg = Noise(400, 300, 10);
  jpeg.magick("JPEG");
  Magick::Blob blob;
  jpeg.write(&blob);
  // Reading the JPEG back from the blob gives the picture as the decoder makes it, not as it was
  // drawn.
  Magick::Image photo(blob);
  for (const Magick::Image* image : {&drawing, &gray, &photo})
    EXPECT_TRUE(Compare(*image, image->columns() / 2, image->rows() / 2, workers, "picture"));

  // Alpha, CMYK and the same size are the library's.
  Magick::Image alpha = Noise(20, 20, 11);
  alpha.matte(true);
  // ScaleLikeLibrary returns null in each of these three cases and leaves the scale to the
  // library: with matte on, with a CMYK colour space, and at the picture's own size.
  EXPECT_EQ(ScaleLikeLibrary(alpha.constImage(), 10, 10, workers), nullptr);
  Magick::Image cmyk = Noise(20, 20, 12);
  cmyk.colorSpace(MagickCore::CMYKColorspace);
  EXPECT_EQ(ScaleLikeLibrary(cmyk.constImage(), 10, 10, workers), nullptr);
  EXPECT_EQ(ScaleLikeLibrary(photo.constImage(), 400, 300, workers), nullptr);
}

}  // namespace
}  // namespace quon
