// Bitmap encoders and the colour table: exact packing per mode, margins,
// width checks, palette faults, and the mode-0 bitmap read back as PBM.
#include <gtest/gtest.h>

#include <cstdint>

#include "ImageTestSupport.h"
#include "converter/convert/ImageEncoders.h"

namespace quon {
namespace {

using Bytes = std::vector<std::uint8_t>;
using image_test::MakeImage;
using image_test::Wrap;

// Encodes `image` on a canvas of canvasWidth x image rows in `mode`.
int EncodeOn(CImageWrapper& image, std::uint16_t canvasWidth, int mode, Bytes& bitmap,
             Bytes* table = nullptr) {
  // Only the canvas width changes; the height stays the image's own.
  EXPECT_EQ(image.SetCanvasSize(canvasWidth, image.GetImageHeight()), 0);
  CBitmapEncoder encoder(image, mode);
  std::span<const std::uint8_t> out;
  const CColorTable* t = nullptr;
  // out points into the encoder, so it is copied into bitmap before the encoder goes out of scope.
  // t is used only when it comes back non-null.
  const int status = encoder.Encode(out, t);
  bitmap.assign(out.begin(), out.end());
  if (table && t) {
    table->resize(t->GetSerializedSize());
    t->Serialize(*table);
  }
  if (status == 0) {
    EXPECT_EQ(bitmap.size(), encoder.GetBitmapSize());
  }
  return status;
}

TEST(ImageEncoders, PackingPerMode) {
  Bytes bitmap;
  auto bw = Wrap(MakeImage(8, 1, {"black", "white", "black", "white", "white", "white", "white",
                                  "black"}));
  ASSERT_EQ(EncodeOn(*bw, 160, 0, bitmap), 0);
  // Black, white, black, white, white, white, white, black packs MSB first as 1010 0001 = 0xA1.
  // The 160-pixel canvas gives 20 bytes.
  EXPECT_EQ(bitmap[0], 0xA1);
  EXPECT_EQ(bitmap.size(), 20u);

  auto gray4 = Wrap(MakeImage(4, 1, {"rgb(0,0,0)", "rgb(64,0,0)", "rgb(128,0,0)", "rgb(255,0,0)"}));
  ASSERT_EQ(EncodeOn(*gray4, 160, 1, bitmap), 0);
  // The four levels from dark to light pack as 11 10 01 00 = 0xE4, so the darkest gets the highest
  // value.
  EXPECT_EQ(bitmap[0], 0xE4);

  auto gray16 = Wrap(MakeImage(2, 1, {"rgb(0,0,0)", "rgb(255,0,0)"}));
  ASSERT_EQ(EncodeOn(*gray16, 160, 2, bitmap), 0);
  // At 4 bits per pixel the dark pixel packs as 0xF and the light one as 0x0.
  EXPECT_EQ(bitmap[0], 0xF0);

  auto colour = Wrap(MakeImage(4, 1, {"rgb(255,0,0)", "rgb(0,255,0)", "rgb(0,0,255)", "white"}));
  ASSERT_EQ(EncodeOn(*colour, 80, 5, bitmap), 0);
  // Two big-endian bytes per pixel: red F800, green 07E0, blue 001F, white FFFF.
  EXPECT_EQ(Bytes(bitmap.begin(), bitmap.begin() + 8),
            (Bytes{0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0xFF, 0xFF}));
}

TEST(ImageEncoders, MarginRightOfTheImage) {
  Bytes bitmap;
  auto black0 = Wrap(MakeImage(152, 2, std::vector<std::string>(304, "black")));
  ASSERT_EQ(EncodeOn(*black0, 160, 0, bitmap), 0);
  for (int row = 0; row < 2; ++row) {
    // 152 black pixels fill bytes 0 to 18 of each 20-byte row. Byte 19 covers margin pixels 152 to
    // 159, which are white and therefore 0.
    EXPECT_EQ(bitmap[row * 20 + 18], 0xFF);
    EXPECT_EQ(bitmap[row * 20 + 19], 0x00);
  }
  auto black5 = Wrap(MakeImage(152, 2, std::vector<std::string>(304, "black")));
  ASSERT_EQ(EncodeOn(*black5, 160, 5, bitmap), 0);
  for (int row = 0; row < 2; ++row) {
    const auto rowStart = bitmap.begin() + row * 320;
    // Pixel 151 sits at bytes 302 and 303 (black, 0). The margin pixels 152 to 159 fill bytes 304
    // to 319 with white, 0xFF.
    EXPECT_EQ(Bytes(rowStart + 302, rowStart + 304), (Bytes{0, 0}));
    EXPECT_EQ(Bytes(rowStart + 304, rowStart + 320), Bytes(16, 0xFF));
  }
}

TEST(ImageEncoders, PaletteIndicesAndTable) {
  auto image = Wrap(MakeImage(3, 1, {"blue", "red", "blue"}));
  ASSERT_EQ(image->MakePalette(), 0);
  Bytes bitmap, table;
  ASSERT_EQ(EncodeOn(*image, 160, 3, bitmap, &table), 0);
  // Blue and red take table indices 1 and 2, and margin pixels use 0. The serialized table is a
  // count of 2 followed by 4-byte entries, each with a leading zero: blue, then red.
  EXPECT_EQ(Bytes(bitmap.begin(), bitmap.begin() + 4), (Bytes{1, 2, 1, 0}));
  EXPECT_EQ(table, (Bytes{0x00, 0x02, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0}));

  CColorTable t;
  std::uint16_t pos = 0;
  // Index 0 reads as white and 255 as black even in a fresh table. The first added colour takes
  // index 1, and an index not yet filled returns 2. After 254 added colours the next Add fails.
  ASSERT_TRUE(t.Add(10, 20, 30, pos));
  std::uint8_t r, g, b;
  EXPECT_EQ(t.GetColor(0, r, g, b), 0);
  EXPECT_EQ(r + g + b, 765);
  EXPECT_EQ(t.GetColor(255, r, g, b), 0);
  EXPECT_EQ(r + g + b, 0);
  EXPECT_EQ(t.GetColor(1, r, g, b), 0);
  EXPECT_EQ(b, 30);
  EXPECT_EQ(t.GetColor(2, r, g, b), 2);
  for (int i = 1; i < 254; ++i) ASSERT_TRUE(t.Add(0, 0, 0, pos));
  EXPECT_FALSE(t.Add(0, 0, 0, pos));
}

TEST(ImageEncoders, CanvasChecks) {
  const struct {
    int mode;
    std::uint16_t width;
    int status;
  } cases[] = {
      {0, 152, 5}, {0, 168, 5}, {0, 176, 0}, {1, 164, 5}, {1, 168, 0}, {2, 162, 5},
      {2, 164, 0}, {5, 80, 0},  {5, 78, 5},  {3, 161, 5}, {7, 160, 3},
  };
  for (const auto& c : cases) {
    auto image = Wrap(MakeImage(8, 1));
    // Mode 3 reads palette indices, so its cases are first turned into palette pictures.
    if (c.mode == 3) image->MakePalette();
    Bytes bitmap;
    EXPECT_EQ(EncodeOn(*image, c.width, c.mode, bitmap), c.status)
        << "mode " << c.mode << " width " << c.width;
  }
}

TEST(ImageEncoders, PaletteFaultsGiveFive) {
  Bytes bitmap;
  // Not colour-mapped: no indices to read.
  auto direct = Wrap(MakeImage(4, 1, {"red", "blue"}));
  EXPECT_EQ(EncodeOn(*direct, 160, 3, bitmap), 5);

  // A colour map of 300 entries holding only two distinct colours, every
  // index used: few colours by count, but more than 254 table positions.
  Magick::Image img = MakeImage(300, 1);
  MagickCore::Image* core = img.image();
  ASSERT_TRUE(MagickCore::AcquireImageColormap(core, 300));
  for (int i = 0; i < 300; ++i) {
    const MagickCore::Quantum q = (i % 2) ? 65535 : 0;
    core->colormap[i].red = core->colormap[i].green = core->colormap[i].blue = q;
  }
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  MagickCore::PixelPacket* px = MagickCore::GetAuthenticPixels(core, 0, 0, 300, 1, ex);
  MagickCore::IndexPacket* idx = MagickCore::GetAuthenticIndexQueue(core);
  ASSERT_NE(px, nullptr);
  ASSERT_NE(idx, nullptr);
  for (int i = 0; i < 300; ++i) {
    idx[i] = static_cast<MagickCore::IndexPacket>(i);
    // Each pixel's colour is copied from its map entry, so the direct colours agree with the
    // indices.
    px[i] = core->colormap[i];
  }
  MagickCore::SyncAuthenticPixels(core, ex);
  MagickCore::DestroyExceptionInfo(ex);
  auto duplicates = Wrap(img);
  ASSERT_TRUE(duplicates->IsPalette());
  // Only two distinct colours, but indices run up to 299, beyond the 254 table positions.
  ASSERT_LT(duplicates->GetColorCount(), 255);
  EXPECT_EQ(EncodeOn(*duplicates, 300, 3, bitmap), 5);
}

// A mode-0 bitmap with a PBM P4 header is a raw PBM file (1 = black, MSB
// first); ImageMagick's PNM coder must read the same black and white pixels.
TEST(ImageEncoders, BlackWhiteBitmapReadsAsPbm) {
  const auto src = image_test::MakeFile("bw.png", "-size 160x40 pattern:checkerboard -threshold 50%");
  ImageSlot image = image_test::Load(src);
  ASSERT_NE(image, nullptr);
  int mode = 0;
  ASSERT_EQ(ImageEngine_prepareForMode(image.get(), &mode), 0);
  std::uint16_t w = 0, h = 0;
  image->GetSize(w, h);
  ASSERT_EQ(w, 160);
  CBitmapEncoder encoder(*image, 0);
  std::span<const std::uint8_t> bitmap;
  const CColorTable* table = nullptr;
  ASSERT_EQ(encoder.Encode(bitmap, table), 0);

  // Prefixing a P4 header with the canvas size turns the raw rows into a PBM file.
  const std::string header = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  Bytes pbm(header.begin(), header.end());
  pbm.insert(pbm.end(), bitmap.begin(), bitmap.end());
  const auto pbmPath = image_test::TempDir() / "bw.pbm";
  image_test::WriteBytes(pbmPath, pbm);
  const std::string cmd = "convert 'pbm:" + pbmPath.string() + "' -depth 8 gray:-";
  const std::string fromPbm = image_test::Capture(cmd);
  const std::string fromSource =
      image_test::Capture("convert '" + src.string() + "' -depth 8 gray:-");
  // The canvas is 160 rows high, so the 40-row picture is followed by 120 rows of white.
  ASSERT_EQ(fromPbm.size(), size_t{160} * 160);  // canvas height 160 (white below)
  ASSERT_EQ(fromSource.size(), size_t{160} * 40);
  EXPECT_EQ(fromPbm.substr(0, fromSource.size()), fromSource);
  EXPECT_EQ(fromPbm.substr(fromSource.size()), std::string(160 * 120, '\xFF'));
  // A zero byte in the source read proves that black appears, so the comparison is not between two
  // blank pictures.
  EXPECT_NE(fromSource.find('\0'), std::string::npos);  // both colours present
}

}  // namespace
}  // namespace quon
