// What changed between the ImageMagick the converter was designed on and 6.9
// Q16: each difference would silently give wrong pictures, so each has a case
// on a real file made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ImageTestSupport.h"
#include "converter/convert/ImageFormat.h"

namespace quon {
namespace {

namespace fmt = image_format;
using Bytes = std::vector<std::uint8_t>;
using image_test::Load;
using image_test::MakeFile;
using image_test::ParseDatabase;

// First image pixel of the preview (the first image row is stored last).
std::uint16_t FirstPreviewPixel(CImageWrapper* image, int mode) {
  BitmapInfoHeader header;
  PreviewBuffer pixels;
  EXPECT_EQ(ImageEngine_makePreview(image, 0, 0, 160, 160, mode, &header, &pixels), 0);
  return pixels.empty() ? 0xFFFF : pixels[size_t{159} * 160];
}

Bytes Payload(const DatabaseBuffer& db, size_t skip, size_t n) {
  const auto parsed = ParseDatabase(db);
  if (parsed.records.empty()) return {};
  const auto& r = parsed.records[0];
  return Bytes(r.begin() + static_cast<long>(skip), r.begin() + static_cast<long>(skip + n));
}

TEST(ImageMagickAdaptation, LibraryLimitsAndThreadsSetInCode) {
  ImageEngine_initialize("test");
  using MagickCore::GetMagickResourceLimit;
  EXPECT_EQ(GetMagickResourceLimit(MagickCore::ThreadResource), 1u);
  // Whatever the administrator's policy says: room for the largest picture
  // the loader takes, in every mode.
  EXPECT_EQ(GetMagickResourceLimit(MagickCore::AreaResource), kImageMaxPixels);
  EXPECT_GE(GetMagickResourceLimit(MagickCore::WidthResource), kImageMaxSide);
  EXPECT_GE(GetMagickResourceLimit(MagickCore::HeightResource), kImageMaxSide);
  EXPECT_GE(GetMagickResourceLimit(MagickCore::MemoryResource) +
                GetMagickResourceLimit(MagickCore::DiskResource),
            4 * 8 * kImageMaxPixels);
  // Pixels never go to memory-mapped files (a full folder would be SIGBUS).
  EXPECT_EQ(GetMagickResourceLimit(MagickCore::MapResource), 0u);
  // The policy file of the moment is gone again.
  EXPECT_EQ(std::getenv("MAGICK_CONFIGURE_PATH"), nullptr);
}

// Pictures over the converter's limits are refused as too large before they
// are decoded, never as damaged files or truncated to 16 bits.
TEST(ImageMagickAdaptation, TooLargePicturesRefusedAsSuch) {
  const auto dir = image_test::TempDir();
  ASSERT_EQ(image_test::Run("/usr/bin/python3 -c \"from PIL import Image; d = '" + dir.string() +
                            "/'; Image.new('L', (70000, 1)).save(d + 'w70000.png'); "
                            "Image.new('RGB', (20001, 10)).save(d + 'w20001.png'); "
                            "Image.new('L', (10, 20001)).save(d + 'h20001.jpg'); "
                            "Image.new('RGB', (12000, 12000)).save(d + 'huge.png'); "
                            "Image.new('L', (20000, 8)).save(d + 'edge.png')\""),
            0);
  for (const char* name : {"w70000.png", "w20001.png", "h20001.jpg", "huge.png"}) {
    ImageSlot slot;
    EXPECT_EQ(ImageEngine_loadFromFile((dir / name).c_str(), &slot), kImageTooLarge) << name;
    EXPECT_EQ(slot, nullptr);
  }
  // A side of 20,000 still loads.
  ImageSlot slot;
  EXPECT_EQ(ImageEngine_loadFromFile((dir / "edge.png").c_str(), &slot), 0);
}

// A JPEG cut short only warns; Magick++ 6.9 throws warnings unless quiet.
TEST(ImageMagickAdaptation, WarningsDoNotRejectAReadableImage) {
  auto bytes = image_test::ReadBytes(MakeFile("cut.jpg", "-seed 3 -size 200x200 plasma:"));
  bytes.resize(bytes.size() * 2 / 3);
  Magick::Image loud;
  EXPECT_THROW(loud.read(Magick::Blob(bytes.data(), bytes.size())), Magick::Warning);
  ImageSlot slot;
  ASSERT_EQ(ImageEngine_loadFromBlob(bytes.data(), bytes.size(), &slot), 0);
  EXPECT_EQ(slot->GetImageWidth(), 200);
}

// Files that load with a warning convert exactly like their clean originals,
// in every mode, in the database and in the preview: the stored warning must
// not come back on a derived copy and fail (or skip) a step.
DatabaseBuffer ConvertIn(CImageWrapper* image, int mode) {
  DatabaseBuffer db;
  EXPECT_EQ(ImageEngine_convertToDatabase(image, "w", mode, 2, 0, 0, nullptr, nullptr, &db), 0)
      << "mode " << mode;
  return db;
}

PreviewBuffer PreviewIn(CImageWrapper* image, int mode) {
  BitmapInfoHeader header;
  PreviewBuffer pixels;
  EXPECT_EQ(ImageEngine_makePreview(image, 0, 0, 160, 160, mode, &header, &pixels), 0)
      << "mode " << mode;
  return pixels;
}

Bytes WithStrayBytesAfterFirstSegment(Bytes jpeg) {
  // SOI, then the first segment (APP0): two bytes that belong to no marker.
  const size_t at = 4 + image_test::Be16(jpeg, 4);
  jpeg.insert(jpeg.begin() + static_cast<long>(at), {0x00, 0x00});
  return jpeg;
}

TEST(ImageMagickAdaptation, PicturesWithWarningsConvertLikeCleanOnes) {
  const Bytes jpeg = image_test::ReadBytes(MakeFile("warm.jpg", "-seed 3 -size 200x150 plasma:"));
  const Bytes cmyk = image_test::ReadBytes(
      MakeFile("cmyk.jpg", "-seed 4 -size 90x70 plasma: -colorspace CMYK"));
  Bytes png = image_test::ReadBytes(
      MakeFile("text.png", "-seed 5 -size 120x90 plasma: -set comment hello"));
  const Bytes cleanPng = png;
  const auto text = std::search(png.begin(), png.end(), std::begin("tEXt"), std::end("tEXt") - 1);
  ASSERT_NE(text, png.end());
  const size_t crcAt = static_cast<size_t>(text - png.begin()) + 4 + image_test::Be32(png, static_cast<size_t>(text - png.begin()) - 4);
  png[crcAt] ^= 0xFF;

  // The half JPEG against ImageMagick's own reading of it.
  const auto cut = image_test::TempDir() / "cut.jpg";
  image_test::WriteBytes(cut, Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)));
  const auto cutAsRead = image_test::TempDir() / "cut-as-read.png";
  ASSERT_EQ(image_test::Run("convert '" + cut.string() + "' 'PNG24:" + cutAsRead.string() +
                            "' 2>/dev/null"),
            0);

  struct Case {
    const char* name;
    Bytes warned;
    Bytes clean;
  };
  const Case cases[] = {
      {"stray bytes", WithStrayBytesAfterFirstSegment(jpeg), jpeg},
      {"CMYK stray bytes", WithStrayBytesAfterFirstSegment(cmyk), cmyk},
      {"text chunk CRC", png, cleanPng},
      {"half JPEG", image_test::ReadBytes(cut), image_test::ReadBytes(cutAsRead)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Magick::Image loud;
    EXPECT_THROW(loud.read(Magick::Blob(c.warned.data(), c.warned.size())), Magick::Warning);
    ImageSlot warned, clean;
    ASSERT_EQ(ImageEngine_loadFromBlob(c.warned.data(), c.warned.size(), &warned), 0);
    ASSERT_EQ(ImageEngine_loadFromBlob(c.clean.data(), c.clean.size(), &clean), 0);
    for (int mode : {0, 1, 2, 3, 5}) {
      EXPECT_TRUE(ConvertIn(warned.get(), mode) == ConvertIn(clean.get(), mode)) << "mode " << mode;
      EXPECT_TRUE(PreviewIn(warned.get(), mode) == PreviewIn(clean.get(), mode)) << "mode " << mode;
    }
  }
}

// Transparent and partly transparent pixels show the white they lie on (the
// handheld's background), in the preview and the database alike: the same
// as ImageMagick's own flattening of the picture onto white.
TEST(ImageMagickAdaptation, TransparencyLiesOnWhite) {
  const auto logo = MakeFile("logo.png",
                             "-size 90x60 xc:none -fill '#C02020' -draw 'circle 45,30 45,8' "
                             "-fill 'rgba(0,0,255,0.5)' -draw 'rectangle 0,40 89,59'");
  const auto gif = MakeFile("logo.gif",
                            "-size 90x60 xc:none -fill navy -draw 'circle 45,30 45,8'");
  for (const auto& file : {logo, gif}) {
    SCOPED_TRACE(file.filename().string());
    // 16 bits a sample, so that half-covered edges keep their exact values.
    const auto flat = image_test::TempDir() / (file.stem().string() + "-flat-" +
                                               file.extension().string().substr(1) + ".png");
    ASSERT_EQ(image_test::Run("convert '" + file.string() +
                              "' -background white -flatten 'PNG48:" + flat.string() + "'"),
              0);
    auto transparent = Load(file);
    auto flattened = Load(flat);
    ASSERT_NE(transparent, nullptr);
    ASSERT_NE(flattened, nullptr);
    for (int mode : {0, 1, 2, 3, 5}) {
      EXPECT_TRUE(ConvertIn(transparent.get(), mode) == ConvertIn(flattened.get(), mode))
          << "mode " << mode;
      EXPECT_TRUE(PreviewIn(transparent.get(), mode) == PreviewIn(flattened.get(), mode))
          << "mode " << mode;
    }
    // The corner is white, not the hidden colour (black) of transparent pixels.
    EXPECT_EQ(FirstPreviewPixel(transparent.get(), 5), 0x7FFF);
  }
}

// sRGB is RGB: colour modes quantise in sRGB, so #C08040 stays 192,128,64
// (in linear RGB it would come out as 134,55,13).
TEST(ImageMagickAdaptation, SrgbColoursStayExact) {
  auto image = Load(MakeFile("srgb.png",
                             "-seed 6 -size 60x60 plasma: -fill '#C08040' -draw 'rectangle 0,0 9,9'"));
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->IsRGB());
  ASSERT_GT(image->GetColorCount(), 253);  // mode 3 must quantise
  EXPECT_EQ(FirstPreviewPixel(image.get(), 3), (192 >> 3) << 10 | (128 >> 3) << 5 | (64 >> 3));
  EXPECT_EQ(FirstPreviewPixel(image.get(), 5), (192 >> 3) << 10 | (128 >> 3) << 5 | (64 >> 3));
  DatabaseBuffer db;
  ASSERT_EQ(ImageEngine_convertToDatabase(image.get(), "s", 5, 0, 0, 0, nullptr, nullptr, &db), 0);
  EXPECT_EQ(Payload(db, 70, 2), (Bytes{0xC4, 0x08}));
}

// 16-bit quanta are scaled to 8 bits, never read as bytes.
TEST(ImageMagickAdaptation, SixteenBitSamplesScaled) {
  auto gray = Load(MakeFile("levels16.png",
                            "-size 1x1 xc:black 'xc:gray(25.18%)' 'xc:gray(50.35%)' xc:white "
                            "+append -colorspace Gray -depth 16"));
  ASSERT_NE(gray, nullptr);
  ASSERT_EQ(gray->GetImage()->depth(), 16u);
  DatabaseBuffer db;
  ASSERT_EQ(ImageEngine_convertToDatabase(gray.get(), "g", 1, 0, 0, 0, nullptr, nullptr, &db), 0);
  EXPECT_EQ(Payload(db, 58, 1), (Bytes{0xE4}));

  auto colour = Load(MakeFile("red16.png", "-size 4x4 'xc:rgb(99.9%,0.1%,0.2%)' -depth 16"));
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(colour->GetImage()->depth(), 16u);
  db.clear();
  ASSERT_EQ(ImageEngine_convertToDatabase(colour.get(), "r", 5, 0, 0, 0, nullptr, nullptr, &db), 0);
  EXPECT_EQ(Payload(db, 70, 2), (Bytes{0xF8, 0x00}));
}

// File names are never parsed by the library (frame selectors, format
// prefixes, patterns): the file is read into memory first.
TEST(ImageMagickAdaptation, FileNamesAreNotParsed) {
  const auto png = MakeFile("plain.png", "-size 33x22 xc:red");
  for (const char* name : {"x[1].png", "%d.png", "gif:odd.png", "@list.png"}) {
    const auto path = image_test::TempDir() / name;
    std::filesystem::copy_file(png, path, std::filesystem::copy_options::overwrite_existing);
    ImageSlot slot;
    ASSERT_EQ(ImageEngine_loadFromFile(path.c_str(), &slot), 0) << name;
    EXPECT_EQ(slot->GetImageWidth(), 33) << name;
  }
}

// Photo CD reads as YCC; CMYK as CMYK. Both are turned into sRGB before the
// encoders read red, green and blue.
TEST(ImageMagickAdaptation, OtherColourSpacesConvertedBeforeEncoding) {
  auto pcd = Load(MakeFile("photo.pcd", "-size 768x512 xc:gray50"));
  ASSERT_NE(pcd, nullptr);
  EXPECT_FALSE(pcd->IsRGB());
  DatabaseBuffer db;
  EXPECT_EQ(ImageEngine_convertToDatabase(pcd.get(), "p", 5, 2, 0, 0, nullptr, nullptr, &db), 0);
  EXPECT_FALSE(db.empty());

  auto cmyk = Load(MakeFile("yellow.jpg", "-size 8x8 xc:yellow -colorspace CMYK"));
  ASSERT_NE(cmyk, nullptr);
  const std::uint16_t p = FirstPreviewPixel(cmyk.get(), 5);
  EXPECT_GT(p >> 10 & 31, 24);  // red
  EXPECT_GT(p >> 5 & 31, 24);   // green
  EXPECT_LT(p & 31, 8);         // blue
}

// Gray inputs give exact levels in the gray modes.
TEST(ImageMagickAdaptation, GrayLevelsExact) {
  auto gray = Load(MakeFile("levels.jpg",
                            "-size 8x8 xc:black xc:white +append -colorspace Gray -quality 100"));
  ASSERT_NE(gray, nullptr);
  EXPECT_TRUE(gray->IsGray());
  int mode = -1;
  ASSERT_EQ(ImageEngine_chooseMode(gray.get(), &mode), 0);
  DatabaseBuffer db;
  ASSERT_EQ(ImageEngine_convertToDatabase(gray.get(), "l", 2, 0, 0, 0, nullptr, nullptr, &db), 0);
  // 16 gray: black 15, white 0, two pixels a byte.
  EXPECT_EQ(Payload(db, 58, 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

// Colour turns gray with Rec.601 weights, as handheld images always did
// (ImageMagick 6.9 would use Rec.709: pure red 54 instead of 76).
TEST(ImageMagickAdaptation, GrayFromColourUsesRec601) {
  auto image = Load(MakeFile("rgb.png", "-size 1x1 xc:red xc:lime xc:blue xc:#808080 +append"));
  ASSERT_NE(image, nullptr);
  BitmapInfoHeader header;
  PreviewBuffer pixels;
  ASSERT_EQ(ImageEngine_makePreview(image.get(), 0, 0, 160, 160, 2, &header, &pixels), 0);
  // Levels 76, 150, 29, 128 -> 16-gray steps 4, 9, 1, 8 -> (17 * step) / 8.
  const std::uint16_t* row = &pixels[size_t{159} * 160];
  EXPECT_EQ(row[0], (17 * 4 / 8) * 0x421);
  EXPECT_EQ(row[1], (17 * 9 / 8) * 0x421);
  EXPECT_EQ(row[2], (17 * 1 / 8) * 0x421);
  EXPECT_EQ(row[3], (17 * 8 / 8) * 0x421);
  DatabaseBuffer db;
  ASSERT_EQ(ImageEngine_convertToDatabase(image.get(), "r", 2, 0, 0, 0, nullptr, nullptr, &db), 0);
  EXPECT_EQ(Payload(db, 58, 2), (Bytes{0xB6, 0xE7}));  // 15-4, 15-9, 15-1, 15-8
}

}  // namespace
}  // namespace quon
