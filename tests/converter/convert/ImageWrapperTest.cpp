// The image wrapper: sizes, canvas, crop, scale, colour counts and spaces,
// quantisation on copies, colour-map access.
#include <gtest/gtest.h>

#include <cstdint>

#include "ImageTestSupport.h"

namespace quon {
namespace {

using image_test::Load;
using image_test::MakeFile;
using image_test::MakeImage;
using image_test::Wrap;

// Writes a copy of the wrapped image as raw 8-bit RGB, so two images, or one image before and
// after a call, can be compared byte for byte; the format and depth are set on the copy only.
std::string PixelBytes(const CImageWrapper& w) {
  Magick::Image copy(*w.GetImage());
  Magick::Blob blob;
  copy.magick("RGB");
  copy.depth(8);
  copy.write(&blob);
  return std::string(static_cast<const char*>(blob.data()), blob.length());
}

TEST(ImageWrapper, ColourCountIsDistinctPlusOne) {
  auto two = Wrap(MakeImage(10, 10, {"red", "red", "red"}));
  // One more than the distinct colours: red and white are 2, reported as 3.
  EXPECT_EQ(two->GetColorCount(), 3);  // red and white

  auto photo = Load(MakeFile("photo.png", "-seed 7 -size 200x150 plasma:"));
  ASSERT_NE(photo, nullptr);
  EXPECT_GT(photo->GetColorCount(), 256);
  // Quantize returns 0 on success; with 2 colours the count is then at most 2 + 1 = 3.
  ASSERT_EQ(photo->Quantize(2, 0), 0);
  EXPECT_LE(photo->GetColorCount(), 3);

  // A wrapper holding no image reports 0, without the extra one.
  CImageWrapper empty(nullptr);
  EXPECT_EQ(empty.GetColorCount(), 0);
}

TEST(ImageWrapper, CanvasNeverSmallerThanTheImage) {
  auto image = Wrap(MakeImage(200, 100));
  std::uint16_t w = 0, h = 0;
  // A canvas narrower than the 200-pixel image is refused with 3 and the size stays 200x100.
  EXPECT_EQ(image->SetCanvasSize(160, 160), 3);
  image->GetSize(w, h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  // 208x160 covers the image, so it is taken; GetSize then gives the canvas, while GetImageWidth
  // and GetImageHeight still give the 200x100 image.
  EXPECT_EQ(image->SetCanvasSize(208, 160), 0);
  image->GetSize(w, h);
  EXPECT_EQ(w, 208);
  EXPECT_EQ(h, 160);
  EXPECT_EQ(image->GetImageWidth(), 200);
  EXPECT_EQ(image->GetImageHeight(), 100);
}

TEST(ImageWrapper, CropClipsToTheImage) {
  const struct {
    std::uint32_t iw, ih, x, y, w, h;
    std::uint32_t ow, oh;
    int status;
  } cases[] = {
      {100, 120, 0, 0, 160, 160, 100, 120, 0},
      {200, 200, 40, 0, 160, 160, 160, 160, 0},
      {200, 200, 190, 195, 160, 160, 10, 5, 0},
      {200, 200, 200, 0, 160, 160, 0, 0, 3},
      {200, 200, 0, 200, 160, 160, 0, 0, 3},
      {200, 200, 0xFFFFFFF0u, 0, 160, 160, 0, 0, 3},
  };
  // Each row is the image size, crop origin, requested size, expected clipped size and status. A
  // 160x160 request is cut to what lies inside: all of 100x120, a full 160x160 at x 40, and 10x5
  // at (190, 195). An origin on or past an edge, including one near the 32-bit limit, gives 3 and
  // no crop.
  for (const auto& c : cases) {
    auto image = Wrap(MakeImage(c.iw, c.ih, {"black"}));
    // Crop writes the clipped size back into w and h.
    std::uint32_t w = c.w, h = c.h;
    // Set to -1 so the check shows that Crop wrote the status.
    int status = -1;
    auto crop = image->Crop(c.x, c.y, w, h, status);
    EXPECT_EQ(status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(crop, nullptr);
      continue;
    }
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(w, c.ow);
    EXPECT_EQ(h, c.oh);
    EXPECT_EQ(crop->GetImageWidth(), c.ow);
    EXPECT_EQ(crop->GetImageHeight(), c.oh);
    std::uint16_t cw = 0, ch = 0;
    crop->GetSize(cw, ch);
    // The crop's canvas is its own image width, not the source canvas.
    EXPECT_EQ(cw, c.ow);
  }
  // A crop of a gray image stays gray (a BGRA round trip would make it RGB).
  auto gray = Load(MakeFile("gray-crop.png", "-size 50x50 gradient: -colorspace Gray"));
  ASSERT_NE(gray, nullptr);
  ASSERT_TRUE(gray->IsGray());
  std::uint32_t w = 10, h = 10;
  int status = -1;
  auto crop = gray->Crop(5, 5, w, h, status);
  ASSERT_NE(crop, nullptr);
  EXPECT_TRUE(crop->IsGray());
}

TEST(ImageWrapper, ScaleIgnoresProportions) {
  auto image = Wrap(MakeImage(640, 480));
  // Scale sets both sides exactly: 640x480 to 80x60 happens to keep 4:3, while 80x80 then does
  // not, and the underlying image rows change with it.
  ASSERT_EQ(image->Scale(80, 60), 0);
  std::uint16_t w = 0, h = 0;
  image->GetSize(w, h);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 60);
  ASSERT_EQ(image->Scale(80, 80), 0);
  EXPECT_EQ(image->GetImageHeight(), 80);
  EXPECT_EQ(image->GetImage()->rows(), 80u);
}

TEST(ImageWrapper, MakePaletteLeavesAPaletteImageAlone) {
  auto gif = Load(MakeFile("pal.gif", "-size 20x20 xc:red -fill blue -draw 'rectangle 0,0 9,9'"));
  ASSERT_NE(gif, nullptr);
  // The two-colour drawing saved as GIF loads as a palette image.
  ASSERT_TRUE(gif->IsPalette());
  const std::string before = PixelBytes(*gif);
  const size_t mapSize = gif->GetImage()->colorMapSize();
  // MakePalette on a palette image returns 0 and leaves the pixel bytes and the colour map size as
  // they were.
  EXPECT_EQ(gif->MakePalette(), 0);
  EXPECT_EQ(PixelBytes(*gif), before);
  EXPECT_EQ(gif->GetImage()->colorMapSize(), mapSize);

  std::uint8_t r = 0, g = 0, b = 0;
  EXPECT_TRUE(gif->GetColormapEntry(0, r, g, b));
  // The map size itself is the first index past the end, so it is rejected, as is 65535; an image
  // without a colour map rejects even index 0.
  EXPECT_FALSE(gif->GetColormapEntry(static_cast<std::uint16_t>(mapSize), r, g, b));
  EXPECT_FALSE(gif->GetColormapEntry(65535, r, g, b));
  auto direct = Wrap(MakeImage(4, 4));
  EXPECT_FALSE(direct->GetColormapEntry(0, r, g, b));
}

// Colour spaces as ImageMagick 6.9 reads them: sRGB counts as RGB.
TEST(ImageWrapper, ColourSpaceTests) {
  // Each case gives a file name, whose extension chooses the format, the convert arguments, and
  // the expected IsRGB and IsGray; a gray JPEG must read as gray just like a PNG, and CMYK is
  // neither.
  const struct {
    const char* file;
    const char* args;
    bool rgb, gray;
  } cases[] = {
      {"cs.png", "-size 8x8 xc:#C08040", true, false},
      {"cs-gray.png", "-size 8x8 gradient: -colorspace Gray", false, true},
      {"cs-gray.jpg", "-size 8x8 gradient: -colorspace Gray", false, true},
      {"cs-cmyk.jpg", "-size 8x8 xc:cyan -colorspace CMYK", false, false},
  };
  for (const auto& c : cases) {
    auto image = Load(MakeFile(c.file, c.args));
    ASSERT_NE(image, nullptr) << c.file;
    EXPECT_EQ(image->IsRGB(), c.rgb) << c.file;
    EXPECT_EQ(image->IsGray(), c.gray) << c.file;
  }
}

TEST(ImageWrapper, QuantisingACopyLeavesTheOriginal) {
  auto original = Load(MakeFile("photo2.png", "-seed 3 -size 120x90 plasma:"));
  ASSERT_NE(original, nullptr);
  // The count and the pixel bytes are taken before the copy exists.
  const std::uint16_t count = original->GetColorCount();
  const std::string pixels = PixelBytes(*original);
  CImageWrapper copy(*original);
  ASSERT_EQ(copy.Quantize(4, 1), 0);
  // Four colours plus the extra one gives at most 5.
  EXPECT_LE(copy.GetColorCount(), 5);
  // Quantising the copy leaves the original's colour count and pixels unchanged.
  EXPECT_EQ(original->GetColorCount(), count);
  EXPECT_EQ(PixelBytes(*original), pixels);
}

TEST(ImageWrapper, ReleasedWrapperFailsEverything) {
  auto image = Wrap(MakeImage(4, 4));
  // After Release, every call fails: operations return 3, Crop returns null, and queries give
  // false or 0.
  image->Release();
  std::uint32_t w = 1, h = 1;
  // Starts at 0, so the check shows that Crop set it to 3.
  int status = 0;
  EXPECT_EQ(image->Crop(0, 0, w, h, status), nullptr);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(image->Scale(2, 2), 3);
  EXPECT_EQ(image->Quantize(2, 0), 3);
  EXPECT_EQ(image->MakePalette(), 3);
  EXPECT_EQ(image->SetCanvasSize(200, 200), 3);
  EXPECT_FALSE(image->IsRGB());
  EXPECT_EQ(image->GetColorCount(), 0);
  CImageWrapper copy(*image);
  // Copying a released wrapper gives a wrapper with no image.
  EXPECT_FALSE(copy.HasImage());
}

}  // namespace
}  // namespace quon
