// The image engine: arguments and slots, loading, canvas preparation, the
// automatic choice, conversion on a copy, progress, and the 16-bit preview.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "ImageTestSupport.h"
#include "converter/convert/ImageFormat.h"

namespace quon {
namespace {

namespace fmt = image_format;
using Bytes = std::vector<std::uint8_t>;
using image_test::Load;
using image_test::MakeFile;
using image_test::MakeImage;
using image_test::ParseDatabase;
using image_test::Wrap;

TEST(ImageEngine, ArgumentsAndSlots) {
  const auto png = MakeFile("args.png", "-size 10x10 xc:red");
  ImageSlot slot;
  EXPECT_EQ(ImageEngine_loadFromFile(nullptr, &slot), 2);
  EXPECT_EQ(ImageEngine_loadFromFile(png.c_str(), nullptr), 2);
  const Bytes bytes = image_test::ReadBytes(png);
  EXPECT_EQ(ImageEngine_loadFromBlob(nullptr, 10, &slot), 2);
  EXPECT_EQ(ImageEngine_loadFromBlob(bytes.data(), 0, &slot), 2);
  EXPECT_EQ(ImageEngine_loadFromBlob(bytes.data(), bytes.size(), nullptr), 2);
  ASSERT_EQ(ImageEngine_loadFromBlob(bytes.data(), bytes.size(), &slot), 0);
  CImageWrapper* held = slot.get();
  EXPECT_EQ(ImageEngine_loadFromFile(png.c_str(), &slot), 2);
  EXPECT_EQ(ImageEngine_loadFromBlob(bytes.data(), bytes.size(), &slot), 2);
  EXPECT_EQ(slot.get(), held);

  DatabaseBuffer db;
  EXPECT_EQ(ImageEngine_convertToDatabase(nullptr, "n", 0, 0, 0, 0, nullptr, nullptr, &db), 2);
  EXPECT_EQ(ImageEngine_convertToDatabase(slot.get(), "n", 0, 0, 0, 0, nullptr, nullptr, nullptr), 2);
  int mode = 0;
  EXPECT_EQ(ImageEngine_chooseMode(nullptr, &mode), 2);
  EXPECT_EQ(ImageEngine_chooseMode(slot.get(), nullptr), 2);
  EXPECT_EQ(ImageEngine_prepareForMode(nullptr, &mode), 2);
  BitmapInfoHeader header;
  PreviewBuffer pixels;
  EXPECT_EQ(ImageEngine_makePreview(nullptr, 0, 0, 160, 160, 0, &header, &pixels), 2);
  EXPECT_EQ(ImageEngine_makePreview(slot.get(), 0, 0, 160, 160, 0, nullptr, &pixels), 2);
  EXPECT_EQ(ImageEngine_makePreview(slot.get(), 0, 0, 160, 160, 0, &header, nullptr), 2);
  pixels.push_back(1);
  EXPECT_EQ(ImageEngine_makePreview(slot.get(), 0, 0, 160, 160, 0, &header, &pixels), 2);

  EXPECT_EQ(ImageEngine_freeBuffer(static_cast<DatabaseBuffer*>(nullptr)), 2);
  EXPECT_EQ(ImageEngine_freeBuffer(&db), 2);
  EXPECT_EQ(ImageEngine_freeBuffer(&pixels), 0);
  EXPECT_TRUE(pixels.empty());
  EXPECT_EQ(ImageEngine_freeImage(&slot), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(ImageEngine_freeImage(&slot), 2);
  EXPECT_EQ(ImageEngine_freeImage(nullptr), 2);
}

TEST(ImageEngine, UnreadableInputGivesFive) {
  ImageSlot slot;
  const Bytes garbage = {0x13, 0x37, 0x00, 0x42, 0x99, 0x10, 0x20, 0x30, 0x40};
  EXPECT_EQ(ImageEngine_loadFromBlob(garbage.data(), garbage.size(), &slot), 5);
  const auto pcx = MakeFile("refused.pcx", "-size 10x10 xc:red");
  EXPECT_EQ(ImageEngine_loadFromFile(pcx.c_str(), &slot), 5);
  // A PCX named .bmp is still no BMP: the forced module refuses it.
  const auto renamed = image_test::TempDir() / "renamed.bmp";
  std::filesystem::copy_file(pcx, renamed, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(ImageEngine_loadFromFile(renamed.c_str(), &slot), 5);
  // A BMP whose header claims 0 x 0 pixels.
  auto bmp = image_test::ReadBytes(MakeFile("zero.bmp", "-size 4x4 xc:red"));
  ASSERT_GT(bmp.size(), 26u);
  std::memset(bmp.data() + 18, 0, 8);
  EXPECT_EQ(ImageEngine_loadFromBlob(bmp.data(), bmp.size(), &slot), 5);
  // Truncated and empty files.
  const auto png = image_test::ReadBytes(MakeFile("cut.png", "-seed 1 -size 64x64 plasma:"));
  EXPECT_EQ(ImageEngine_loadFromBlob(png.data(), 40, &slot), 5);
  const auto empty = image_test::TempDir() / "empty.png";
  image_test::WriteBytes(empty, {});
  EXPECT_EQ(ImageEngine_loadFromFile(empty.c_str(), &slot), 5);
  const auto missing = image_test::TempDir() / "missing.png";
  EXPECT_EQ(ImageEngine_loadFromFile(missing.c_str(), &slot), 5);
  EXPECT_EQ(ImageEngine_loadFromFile(image_test::TempDir().c_str(), &slot), 5);
  EXPECT_EQ(slot, nullptr);
}

// An input that once found a fault in the image loader (kept for its fuzzer too).
std::filesystem::path RegressionInput(const char* name) {
  return std::filesystem::path(QUON_SOURCE_DIR) / "tests/fuzz/regressions/image_load_convert" / name;
}

// The largest single block the image library asks for while a test runs.
std::atomic<size_t> gLargestRequest{0};
void NoteRequest(size_t n) {
  size_t seen = gLargestRequest;
  while (n > seen && !gLargestRequest.compare_exchange_weak(seen, n)) {
  }
}
void* CountingAcquire(size_t n) { NoteRequest(n); return std::malloc(n); }
void* CountingResize(void* p, size_t n) { NoteRequest(n); return std::realloc(p, n); }
void CountingDestroy(void* p) { std::free(p); }

// PNG chunks whose length runs past the end of the data are refused before
// the decoder sees them: it would first allocate what the length claims.
TEST(ImageEngine, ChunkLengthsPastTheEndRefusedUnread) {
  ImageEngine_initialize("test");
  // A 19 x 13 PNG whose text chunk claims 1.7 GB (a fuzzer's find, 389 bytes).
  const auto bomb = RegressionInput("png-text-chunk-claims-1700mb.png");
  const Bytes bytes = image_test::ReadBytes(bomb);
  ASSERT_EQ(bytes.size(), 389u);
  // The same PNG signature read as MNG: the same chunks.
  Bytes mng = bytes;
  mng[1] = 'M';
  mng[2] = 'N';
  // A clean PNG cut inside its image data.
  Bytes cut = image_test::ReadBytes(MakeFile("cut-idat.png", "-seed 1 -size 64x64 plasma:"));
  cut.erase(cut.end() - 100, cut.end());

  MagickCore::SetMagickMemoryMethods(CountingAcquire, CountingResize, CountingDestroy);
  gLargestRequest = 0;
  ImageSlot slot;
  EXPECT_EQ(ImageEngine_loadFromFile(bomb.c_str(), &slot), 5);
  EXPECT_EQ(ImageEngine_loadFromBlob(bytes.data(), bytes.size(), &slot), 5);
  EXPECT_EQ(ImageEngine_loadFromBlob(mng.data(), mng.size(), &slot), 5);
  EXPECT_EQ(ImageEngine_loadFromBlob(cut.data(), cut.size(), &slot), 5);
  EXPECT_LT(gLargestRequest.load(), size_t{1} << 20);
  MagickCore::SetMagickMemoryMethods(std::malloc, std::realloc, std::free);
  EXPECT_EQ(slot, nullptr);
}

// Resident memory of this process, in KB.
long ResidentKb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `load` in a child process: the status it returned and how far the
// child's resident memory rose above what it started with.
struct ChildLoad {
  int status = -1;
  long growthKb = 0;
};
ChildLoad LoadInChild(const std::function<int()>& load) {
  const long startKb = ResidentKb();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(load());
  int wait = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &wait, 0, &usage) != pid || !WIFEXITED(wait)) return {};
  return {WEXITSTATUS(wait), usage.ru_maxrss - startKb};
}

// A picture whose header declares more pixels than the converter takes is
// refused before a single pixel is decoded, from a file and from memory (as
// the server loads what it fetched). This 1,276-byte GIF (a fuzzer's find)
// declares a first frame of 3,851 x 32,828 pixels: refusing it took a
// second and 1.2 GB once the library had decoded them all.
TEST(ImageEngine, OversizePictureRefusedBeforeItsPixelsAreDecoded) {
  ImageEngine_initialize("test");
  const auto gif = RegressionInput("gif-frame-declares-126-megapixels.gif");
  const Bytes bytes = image_test::ReadBytes(gif);
  ASSERT_EQ(bytes.size(), 1276u);
  const struct {
    const char* from;
    std::function<int()> load;
  } cases[] = {
      {"file", [&] { ImageSlot slot; return ImageEngine_loadFromFile(gif.c_str(), &slot); }},
      {"memory", [&] { ImageSlot slot; return ImageEngine_loadFromBlob(bytes.data(), bytes.size(), &slot); }},
  };
  for (const auto& c : cases) {
    const ChildLoad run = LoadInChild(c.load);
    EXPECT_EQ(run.status, kImageTooLarge) << c.from;
    EXPECT_LT(run.growthKb, 64 * 1024) << c.from;
  }
}

TEST(ImageEngine, CanvasPerMode) {
  const struct {
    size_t w, h;
    int mode;
    std::uint16_t cw, ch;
  } cases[] = {
      {100, 50, 0, 160, 160},  {170, 200, 0, 176, 200}, {170, 200, 1, 176, 200},
      {170, 200, 2, 172, 200}, {170, 200, 3, 170, 200}, {170, 200, 5, 170, 200},
  };
  for (const auto& c : cases) {
    auto image = Wrap(MakeImage(c.w, c.h, {"black", "red"}));
    int mode = c.mode;
    ASSERT_EQ(ImageEngine_prepareForMode(image.get(), &mode), 0);
    std::uint16_t w = 0, h = 0;
    image->GetSize(w, h);
    EXPECT_EQ(w, c.cw) << c.mode;
    EXPECT_EQ(h, c.ch) << c.mode;
  }
  // Width 65,535 rounds up to 65,536 in mode 0: refused, never wrapped.
  auto wide = Wrap(MakeImage(10, 10, {"black"}));
  ASSERT_EQ(wide->SetCanvasSize(65535, 160), 0);
  int bw = 0;
  EXPECT_EQ(ImageEngine_prepareForMode(wide.get(), &bw), 5);
  int colour16 = 5;
  ASSERT_EQ(wide->SetCanvasSize(65534, 160), 0);
  EXPECT_EQ(ImageEngine_prepareForMode(wide.get(), &colour16), 0);

  auto image = Wrap(MakeImage(10, 10, {"black"}));
  int bad = 7;
  EXPECT_EQ(ImageEngine_prepareForMode(image.get(), &bad), 3);
  std::uint16_t w = 0, h = 0;
  image->GetSize(w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(image->GetColorCount(), 3);
}

TEST(ImageEngine, AutomaticChoice) {
  const struct {
    const char* file;
    const char* args;
    int mode;  // -1: status 5
  } cases[] = {
      {"auto-2.png", "-size 20x20 xc:black -fill white -draw 'point 1,1' -colorspace Gray", 1},
      {"auto-1.png", "-size 20x20 xc:black -colorspace Gray", 0},
      {"auto-g.png", "-size 20x20 gradient: -colorspace Gray", 2},
      // Gray JPEGs, with one component or three (read as sRGB): gray, like the PNG.
      {"auto-g.jpg", "-size 20x20 gradient: -colorspace Gray", 2},
      {"auto-g3.jpg", "-size 20x20 gradient: -colorspace Gray -type TrueColor", 2},
      {"auto-23.jpg", "-size 20x20 xc:black -fill white -draw 'rectangle 0,0 9,19' -type TrueColor", 1},
      {"auto-p3.jpg", "-seed 2 -size 80x80 plasma: -colorspace Gray -type TrueColor", 2},
      {"auto-c.png", "-size 20x20 xc:red -fill blue -draw 'point 1,1'", 3},
      {"auto-p.png", "-seed 2 -size 80x80 plasma:", 5},
      {"auto-k.jpg", "-size 20x20 xc:cyan -colorspace CMYK", -1},
  };
  for (const auto& c : cases) {
    auto image = Load(MakeFile(c.file, c.args));
    ASSERT_NE(image, nullptr);
    int mode = -1;
    EXPECT_EQ(ImageEngine_chooseMode(image.get(), &mode), c.mode < 0 ? 5 : 0) << c.file;
    if (c.mode >= 0) {
      EXPECT_EQ(mode, c.mode) << c.file;
    }
  }
  auto cmyk = Load(image_test::TempDir() / "auto-k.jpg");
  DatabaseBuffer db;
  EXPECT_EQ(ImageEngine_convertToDatabase(cmyk.get(), "k", 4, 0, 0, 0, nullptr, nullptr, &db), 5);
  EXPECT_TRUE(db.empty());
  BitmapInfoHeader header;
  PreviewBuffer pixels;
  EXPECT_EQ(ImageEngine_makePreview(cmyk.get(), 0, 0, 160, 160, 4, &header, &pixels), 5);
  // A CMYK image in an explicit colour mode is converted to sRGB first.
  ASSERT_EQ(ImageEngine_makePreview(cmyk.get(), 0, 0, 160, 160, 5, &header, &pixels), 0);
  const std::uint16_t p = pixels[159 * 160];  // first image row is the last buffer row
  EXPECT_LT(p >> 10 & 31, 8);
  EXPECT_GT(p >> 5 & 31, 24);
  EXPECT_GT(p & 31, 24);
}

TEST(ImageEngine, ConversionLeavesTheLoadedImage) {
  auto image = Load(MakeFile("keep.png", "-seed 5 -size 120x100 plasma:"));
  ASSERT_NE(image, nullptr);
  const std::uint16_t count = image->GetColorCount();
  DatabaseBuffer gray, colour;
  ASSERT_EQ(ImageEngine_convertToDatabase(image.get(), "g", 1, 0, 0, 0, nullptr, nullptr, &gray), 0);
  ASSERT_EQ(ImageEngine_convertToDatabase(image.get(), "c", 3, 0, 0, 0, nullptr, nullptr, &colour),
            0);
  EXPECT_EQ(image->GetColorCount(), count);
  std::uint16_t w = 0, h = 0;
  image->GetSize(w, h);
  EXPECT_EQ(w, 120);
  const auto db = ParseDatabase(colour);
  ASSERT_EQ(db.records.size(), 1u);
  const auto& r = db.records[0];
  EXPECT_EQ(r[fmt::kSingleModeCode], 0x83);
  // Colour entries in the table, not only grays.
  const std::uint16_t entries = image_test::Be16(r, 58);
  ASSERT_GT(entries, 16);
  bool coloured = false;
  for (std::uint16_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = &r[60 + 4 * i];
    coloured |= e[1] != e[2] || e[2] != e[3];
  }
  EXPECT_TRUE(coloured);
}

TEST(ImageEngine, ProgressReports) {
  auto image = Wrap(MakeImage(160, 160, {"black"}));
  std::vector<int> seen;
  const ImageProgress record = [&](int p) { seen.push_back(p); };
  DatabaseBuffer db;
  ASSERT_EQ(ImageEngine_convertToDatabase(image.get(), "p", 0, 0, 0, 0, nullptr, record, &db), 0);
  EXPECT_EQ(seen, (std::vector<int>{25, 50, 50, 75, 100}));
  seen.clear();
  db.clear();
  ASSERT_EQ(ImageEngine_convertToDatabase(image.get(), "p", 5, 0, 0, 0, nullptr, record, &db), 0);
  EXPECT_EQ(seen, (std::vector<int>{25, 50, 60, 81, 100}));

  auto big = Wrap(MakeImage(640, 480, {"black"}));
  seen.clear();
  db.assign(3, 1);
  EXPECT_EQ(ImageEngine_convertToDatabase(big.get(), "b", 1, 0, 0, 1, nullptr, record, &db), 100);
  EXPECT_TRUE(db.empty());
}

TEST(ImageEngine, NameAndNoteAsWindows1252) {
  auto image = Wrap(MakeImage(160, 160, {"black"}));
  DatabaseBuffer db;
  ASSERT_EQ(ImageEngine_convertToDatabase(image.get(), "Caf\xC3\xA9", 0, 0, 0, 0, "\xE2\x82\xAC 5",
                                          nullptr, &db),
            0);
  const auto parsed = ParseDatabase(db);
  EXPECT_EQ(parsed.name, "Caf\xE9");
  ASSERT_EQ(parsed.records.size(), 2u);
  EXPECT_EQ(parsed.records[1], (Bytes{0x80, ' ', '5', 0}));
}

// Gray modes quantise colour images to gray; two levels in mode 0 are still
// quantised to pure black and white.
TEST(ImageEngine, GrayModesOnColourAndGrayInputs) {
  auto colour = Wrap(MakeImage(4, 1, {"#C08040", "#2060A0", "#40C020", "white"}));
  BitmapInfoHeader header;
  PreviewBuffer pixels;
  ASSERT_EQ(ImageEngine_makePreview(colour.get(), 0, 0, 160, 160, 1, &header, &pixels), 0);
  for (std::uint16_t p : pixels) {
    EXPECT_EQ(p >> 10 & 31, p >> 5 & 31);
    EXPECT_EQ(p >> 5 & 31, p & 31);
  }
  const auto twoLevels =
      Load(MakeFile("two.png", "-size 16x16 xc:gray30 -fill gray80 -draw 'rectangle 0,0 7,15' "
                               "-colorspace Gray"));
  pixels.clear();
  ASSERT_EQ(ImageEngine_makePreview(twoLevels.get(), 0, 0, 160, 160, 0, &header, &pixels), 0);
  EXPECT_EQ(pixels[159 * 160 + 0], 0x7FFF);  // gray80 -> white
  EXPECT_EQ(pixels[159 * 160 + 8], 0x0000);  // gray30 -> black

  const auto photo = Load(MakeFile("bw-photo.jpg", "-seed 4 -size 100x100 plasma:"));
  pixels.clear();
  ASSERT_EQ(ImageEngine_makePreview(photo.get(), 0, 0, 160, 160, 0, &header, &pixels), 0);
  // Buffer rows 60-159 hold the image (rows 0-59 are the margin below it).
  int black = 0, white = 0, other = 0;
  for (int row = 60; row < 160; ++row) {
    for (int x = 0; x < 100; ++x) {
      const std::uint16_t v = pixels[row * 160 + x];
      (v == 0 ? black : v == 0x7FFF ? white : other)++;
    }
  }
  EXPECT_GT(black, 100);
  EXPECT_GT(white, 100);
  EXPECT_EQ(other, 0);
}

TEST(ImageEngine, PreviewLayoutAndMargin) {
  std::vector<std::string> topRowBlack(100, "black");
  for (int mode : {0, 1, 2, 3, 5}) {
    auto image = Wrap(MakeImage(100, 100, topRowBlack));
    BitmapInfoHeader header;
    PreviewBuffer pixels;
    ASSERT_EQ(ImageEngine_makePreview(image.get(), 0, 0, 160, 160, mode, &header, &pixels), 0);
    ASSERT_EQ(pixels.size(), 160u * 160u);
    const std::uint8_t expect[40] = {40, 0, 0, 0, 160, 0, 0, 0, 160, 0, 0, 0, 1, 0, 16, 0};
    EXPECT_EQ(std::memcmp(&header, expect, 40), 0) << mode;
    for (int x = 0; x < 160; ++x) {
      EXPECT_EQ(pixels[159 * 160 + x], x < 100 ? 0 : 0x7FFF) << mode << " x " << x;
      EXPECT_EQ(pixels[x], 0x7FFF) << mode;  // last canvas row: margin
    }
    EXPECT_EQ(pixels[158 * 160 + 50], 0x7FFF);  // second image row: white
    EXPECT_EQ(pixels[150 * 160 + 120], 0x7FFF);
  }
}

// The preview written as a BMP file and decoded by Pillow agrees with the
// buffer (RGB 5-5-5, bottom-up).
TEST(ImageEngine, PreviewAsBmpReadsInPillow) {
  auto image = Wrap(MakeImage(3, 1, {"rgb(255,0,0)", "rgb(0,255,0)", "rgb(0,0,255)"}));
  BitmapInfoHeader header;
  PreviewBuffer pixels;
  ASSERT_EQ(ImageEngine_makePreview(image.get(), 0, 0, 160, 160, 5, &header, &pixels), 0);
  Bytes file = {'B', 'M'};
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(pixels.size() * 2);
  for (std::uint32_t v : {size, 0u, 54u}) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
  file.insert(file.end(), h, h + 40);
  const auto* p = reinterpret_cast<const std::uint8_t*>(pixels.data());
  file.insert(file.end(), p, p + pixels.size() * 2);
  const auto path = image_test::TempDir() / "preview.bmp";
  image_test::WriteBytes(path, file);
  const std::string got = image_test::Capture(
      "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + path.string() +
      "').convert('RGB'); print(im.size, im.getpixel((0,0)), im.getpixel((1,0)), "
      "im.getpixel((2,0)), im.getpixel((3,0)), im.getpixel((0,159)))\"");
  EXPECT_EQ(got,
            "(160, 160) (255, 0, 0) (0, 255, 0) (0, 0, 255) (255, 255, 255) (255, 255, 255)\n");
}

TEST(ImageEngine, ThreadsConvertSideBySide) {
  const auto png = MakeFile("threads.png", "-seed 9 -size 300x200 plasma:");
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ImageSlot slot;
      if (ImageEngine_loadFromFile(png.c_str(), &slot) != 0) return;
      DatabaseBuffer db;
      const int modes[] = {0, 3, 5, 2};
      if (ImageEngine_convertToDatabase(slot.get(), "t", modes[t], 1, 0, 0, nullptr, nullptr, &db) ==
              0 &&
          !db.empty())
        ++ok;
      ImageEngine_freeImage(&slot);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
}

}  // namespace
}  // namespace quon
