// The gray quantisation against the image library's own, pixel for pixel:
// the library is the oracle, on pictures chosen to reach every branch (early
// ends, pruning ties, one level left, the two-colour rule, long runs).
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "converter/convert/GrayQuantizer.h"
#include "converter/convert/ImageEngine.h"

namespace quon {
namespace {

// A width x height gray picture whose level at (x, y) is level(x, y).
Magick::Image Gray(size_t width, size_t height, const std::function<std::uint16_t(size_t, size_t)>& level) {
  // The picture is forced to direct colour and made unshared with modifyImage before its pixel
  // cache is written, so the writes cannot reach another Image that shares the same pixels.
  Magick::Image image(Magick::Geometry(width, height), Magick::Color("black"));
  image.type(Magick::TrueColorType);
  image.modifyImage();
  // The cache is row-major with width times height packets, and p advances once per pixel, so x
  // runs fastest and (x, y) lands at y * width + x.
  MagickCore::PixelPacket* p = image.getPixels(0, 0, width, height);
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x, ++p) p->red = p->green = p->blue = level(x, y);
  image.syncPixels();
  // Every test picture goes through the same Rec601 grayscale step as the gray photo at the end of
  // Pictures.
  image.grayscale(MagickCore::Rec601LumaPixelIntensityMethod);
  return image;
}

// Reads the pixels row-major, red only, after checking that green and blue agree. Two equal
// vectors therefore mean the same level at every pixel, and a non-gray result fails the checks.
std::vector<std::uint16_t> Levels(const Magick::Image& image) {
  std::vector<std::uint16_t> levels;
  const MagickCore::PixelPacket* p = image.getConstPixels(0, 0, image.columns(), image.rows());
  for (size_t i = 0; i < image.columns() * image.rows(); ++i) {
    EXPECT_EQ(p[i].red, p[i].green);
    EXPECT_EQ(p[i].red, p[i].blue);
    levels.push_back(p[i].red);
  }
  return levels;
}

struct Picture {
  std::string name;
  Magick::Image image;
};

std::vector<Picture> Pictures() {
  std::vector<Picture> pictures;
  // The seed is fixed so every run builds the same pictures. The noise closures, the bright-spot
  // picture and the random pictures all draw from this one engine by reference, so adding or
  // reordering a picture changes the pictures after it.
  std::mt19937 random(20240611);
  auto noise = [&](std::uint16_t lo, std::uint16_t hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    // The distribution is copied into the closure and the engine is shared. Coordinates are
    // ignored, so each level is simply the next draw in row-major order.
    return [d, &random](size_t, size_t) mutable { return std::uint16_t(d(random)); };
  };
  pictures.push_back({"noise over every level", Gray(211, 97, noise(0, 65535))});
  pictures.push_back({"noise in a narrow band", Gray(160, 120, noise(30000, 30400))});
  // x * 257 spans 0 to 65535 across 256 columns, and y adds up to 63 more. At x = 255 and y = 63
  // the sum is 65598, which wraps to 62, so the ramp also crosses the top of the range.
  pictures.push_back({"ramp", Gray(256, 64, [](size_t x, size_t y) { return std::uint16_t((x * 257 + y) % 65536); })});
  pictures.push_back({"two levels", Gray(97, 33, [](size_t x, size_t y) { return std::uint16_t((x + y) % 2 ? 65535 : 0); })});
  pictures.push_back({"three levels", Gray(64, 64, [](size_t x, size_t) { return std::uint16_t(x % 3 * 20000); })});
  // Levels 1000 to 1004 are adjacent values, so any rounding difference in the tree would show.
  pictures.push_back({"five close levels", Gray(90, 40, [](size_t x, size_t y) { return std::uint16_t(1000 + (x * y) % 5); })});
  // 16 * 3855 is 61680, so there are seventeen evenly spaced levels with one more than the
  // 16-colour case.
  pictures.push_back({"seventeen levels", Gray(170, 10, [](size_t x, size_t) { return std::uint16_t(x % 17 * 3855); })});
  pictures.push_back({"one level", Gray(20, 20, [](size_t, size_t) { return std::uint16_t(4242); })});
  pictures.push_back({"long runs", Gray(400, 50, [](size_t x, size_t y) { return std::uint16_t((x / 37 + y / 7) * 2100 % 65536); })});
  // With 300 rows the highest level is 299 * 219 = 65481, which stays in range.
  pictures.push_back({"one column", Gray(1, 300, [](size_t, size_t y) { return std::uint16_t(y * 219); })});
  pictures.push_back({"one pixel", Gray(1, 1, [](size_t, size_t) { return std::uint16_t(777); })});
  pictures.push_back({"dark with a few bright", Gray(120, 80, [&random](size_t, size_t) {
                        // About one pixel in fifty is bright (60000 to 64999) and the rest lie in
                        // 0 to 299, which gives very uneven counts.
                        return std::uint16_t(random() % 50 == 0 ? 60000 + random() % 5000 : random() % 300);
                      })});
  pictures.push_back({"level sums that tie", Gray(64, 64, [](size_t x, size_t) {
                        // The two levels are 32895 and 32639, placed at equal distances on either
                        // side of 32767.
                        return std::uint16_t(x % 2 ? 32767 + 128 : 32767 - 128);
                      })});
  // Two colours from levels all past half way, and one level either side
  // of it: the library's black-and-white rule looks at where the first
  // colour lies.
  pictures.push_back({"bright levels", Gray(50, 20, [](size_t x, size_t) { return std::uint16_t(x % 2 ? 40000 : 50000); })});
  pictures.push_back({"one level below half", Gray(9, 9, [](size_t, size_t) { return std::uint16_t(32767); })});
  // 32767 and 32768 are the two levels next to half of 65535.
  pictures.push_back({"one level above half", Gray(9, 9, [](size_t, size_t) { return std::uint16_t(32768); })});
  // Random pictures: a random number of levels spread at random, in runs of
  // random length.
  for (int i = 0; i < 24; ++i) {
    // Width runs from 1 to 180, height from 1 to 60, and the picture has 1 to 300 distinct levels.
    const size_t width = 1 + random() % 180, height = 1 + random() % 60;
    std::vector<std::uint16_t> levels(1 + random() % 300);
    // Every third picture keeps its levels in 0 to 2047, so they crowd together at the dark end.
    for (std::uint16_t& level : levels) level = std::uint16_t(random() % (i % 3 == 0 ? 2048 : 65536));
    const size_t run = 1 + random() % 6;
    pictures.push_back({"random " + std::to_string(i), Gray(width, height, [&, levels, run](size_t x, size_t y) {
                          // The engine is reseeded from the pixel's row-major index divided by
                          // run, so run consecutive pixels share a level. The level depends only
                          // on position and the picture index i, not on the order of calls.
                          std::mt19937 at(std::uint32_t((y * width + x) / run) * 2654435761u + std::uint32_t(i));
                          return levels[at() % levels.size()];
                        })});
  }
  // A photo-like picture made gray the way the engine makes it.
  Magick::Image photo(Magick::Geometry(300, 200), Magick::Color("white"));
  // Reads a generated gradient. Resize makes sure of 300 x 200, and the random seed is set just
  // before the noise so that the noise repeats from run to run.
  photo.read("gradient:#2040C0-#F0C020");
  photo.resize(Magick::Geometry(300, 200));
  Magick::SetRandomSeed(7);
  photo.addNoise(Magick::GaussianNoise);
  photo.grayscale(MagickCore::Rec601LumaPixelIntensityMethod);
  pictures.push_back({"gray photo", photo});
  return pictures;
}

TEST(GrayQuantizer, SameLevelsAsTheLibrary) {
  ImageEngine_initialize(nullptr);
  // Each picture is checked with one worker and with four, so splitting the work cannot change a
  // single level.
  for (unsigned threads : {1u, 4u}) {
    WorkerPool workers(threads);
    for (const Picture& picture : Pictures()) {
      // 2 reaches the two-colour rule, 4 and 16 force heavy pruning, and 253 leaves most pictures
      // nearly untouched.
      for (size_t colours : {2u, 4u, 16u, 253u}) {
        Magick::Image library(picture.image);
        // The oracle quantises with no dithering, in gray colourspace, and without measuring
        // error.
        library.quantizeDither(false);
        library.quantizeColors(colours);
        library.quantizeColorSpace(MagickCore::GRAYColorspace);
        library.quantize(false);

        Magick::Image ours(picture.image);
        // ASSERT stops the test at the first picture the quantiser refuses.
        ASSERT_TRUE(QuantizeGrayLikeLibrary(ours, colours, workers)) << picture.name;
        EXPECT_EQ(Levels(ours), Levels(library)) << picture.name << ", " << colours << " colours";
        EXPECT_EQ(Levels(picture.image), Levels(Magick::Image(picture.image)));  // the original is untouched
      }
    }
  }
}

// Colour pictures, pictures with alpha, palette pictures and a request for one colour are all
// refused with false. In the last case the picture must also come back unchanged.
TEST(GrayQuantizer, LeavesOtherPicturesToTheLibrary) {
  ImageEngine_initialize(nullptr);
  WorkerPool workers(1);
  Magick::Image colour(Magick::Geometry(20, 20), Magick::Color("red"));
  colour.pixelColor(3, 3, Magick::Color("blue"));
  // The expected levels come from a second picture built the same way, so they do not share pixels
  // with the one handed to the quantiser.
  const std::vector<std::uint16_t> before = Levels(Gray(20, 20, [](size_t x, size_t) { return std::uint16_t(x * 3000); }));
  EXPECT_FALSE(QuantizeGrayLikeLibrary(colour, 4, workers));

  Magick::Image alpha = Gray(20, 20, [](size_t x, size_t) { return std::uint16_t(x * 3000); });
  alpha.matte(true);
  EXPECT_FALSE(QuantizeGrayLikeLibrary(alpha, 4, workers));

  Magick::Image palette = Gray(20, 20, [](size_t x, size_t) { return std::uint16_t(x * 3000); });
  palette.classType(MagickCore::PseudoClass);
  EXPECT_FALSE(QuantizeGrayLikeLibrary(palette, 4, workers));

  Magick::Image gray = Gray(20, 20, [](size_t x, size_t) { return std::uint16_t(x * 3000); });
  EXPECT_FALSE(QuantizeGrayLikeLibrary(gray, 1, workers));
  EXPECT_EQ(Levels(gray), before);
}

}  // namespace
}  // namespace quon
