// Fetched images become image databases for the asking viewer; the address
// hash, the mode and compression rules, the names, and the cache switch.
#include <gtest/gtest.h>

#include "converter/server/FetchEngine.h"
#include "converter/server/ImageCache.h"
#include "converter/server/ServerSettings.h"
#include "converter/convert/ImageWorkers.h"
#include "tests/support/KilledWrite.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using testing::RunCommand;
using testing::ScopedEnv;
using testing::TempFolder;

// The hash steps h = (3h + c) mod 2^32 mod 1999999973 over each byte taken as signed. Null and
// empty both give 0, "a" gives 97, and "ab" gives 3·97 + 98 = 389.
TEST(ImageCacheTest, HashOverSignedBytes) {
  EXPECT_EQ(ImageCache_hash(nullptr), 0u);
  EXPECT_EQ(ImageCache_hash(""), 0u);
  EXPECT_EQ(ImageCache_hash("a"), 97u);
  EXPECT_EQ(ImageCache_hash("ab"), 389u);
  // Byte 0xFF counts as −1, which wraps to 4294967295, and 4294967295 − 2·1999999973 = 294967349.
  EXPECT_EQ(ImageCache_hash("\xFF"), 294967349u);
  // 3·97 − 1 = 290.
  EXPECT_EQ(ImageCache_hash("a\xFF"), 290u);

  std::string text;
  // The values run from 1 to 255, never 0, so c_str() passes all 3000 bytes, including those of
  // 128 and above.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>(1 + (i * 37) % 255);
  std::string hex;
  for (const char c : text) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    hex += pair;
  }
  // A Python model computes the same sum; the bytes travel as hex so the shell never sees them
  // raw.
  const std::string model = RunCommand(
      "/usr/bin/python3 -c \"import sys\n"
      "h = 0\n"
      "for b in bytes.fromhex(sys.argv[1]):\n"
      "    c = b - 256 if b >= 128 else b\n"
      "    h = ((3 * h + c) & 0xFFFFFFFF) % 1999999973\n"
      "print(h)\" " + hex);
  // The model's print adds a newline, so one is appended here.
  EXPECT_EQ(std::to_string(ImageCache_hash(text.c_str())) + "\n", model);
}

TEST(ImageCacheTest, ModeCompressionAndNames) {
  EXPECT_EQ(ImageCache_colourMode(137, 5.2), 3);
  // Compression 2 needs a version above 5.1.
  EXPECT_EQ(ImageCache_compression(5.2), 2);
  EXPECT_EQ(ImageCache_compression(5.1), 1);
  EXPECT_EQ(ImageCache_compression(0.0), 1);
  // The name is hash#mode#flag. The flag is 1 at version 5.2 and 0 at 5.0, and is not the
  // compression value 2.
  EXPECT_EQ(ImageCache_fileName(12345, 3, 5.2), "12345#3#1");
  EXPECT_EQ(ImageCache_fileName(7, 1, 5.0), "7#1#0");
  // Masks below 2, including 0 and negatives, give mode 0; 2 to 7 give 1; 8 to 127 give 2; 128
  // gives 3.
  const std::pair<std::int32_t, int> masks[] = {{1, 0}, {0, 0}, {-5, 0}, {2, 1}, {3, 1}, {7, 1}, {8, 2}, {127, 2}, {128, 3}};
  for (const auto& [mask, mode] : masks) EXPECT_EQ(ImageCache_colourMode(mask, 5.2), mode) << mask;
  // The same mask gives mode 5 only past version 5.3.
  EXPECT_EQ(ImageCache_colourMode(0x80FF, 5.4), 5);
  EXPECT_EQ(ImageCache_colourMode(0x80FF, 5.3), 3);

  // The name is the last path segment up to its first dot. With no segment it is "image", and a
  // trailing slash keeps the segment with its slash.
  EXPECT_EQ(ImageCache_imageName("http://host/pics/photo.large.jpg"), "photo");
  EXPECT_EQ(ImageCache_imageName("http://host/"), "image");
  EXPECT_EQ(ImageCache_imageName("http://host"), "image");
  EXPECT_EQ(ImageCache_imageName("http://host/dir/"), "dir/");
  EXPECT_EQ(ImageCache_imageName("http://host/a/b/c.gif"), "c");
}

class ImageConversionTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  // Declared after folder_ so the folder exists before its path is exported.
  ScopedEnv state_{"XDG_STATE_HOME", folder_.path().c_str()};

  std::vector<std::uint8_t> Picture(const std::string& format) {
    const auto path = folder_ / ("picture." + format);
    // Needs ImageMagick's convert to draw a 200×120 test picture in the given format.
    RunCommand("convert -size 200x120 gradient:red-blue -fill yellow -draw 'circle 60,60 80,80' " + path.string());
    return testing::ReadFileBytes(path);
  }
  std::string PalmPdbSays(const std::vector<std::uint8_t>& database) {
    const auto path = folder_ / "out.pdb";
    testing::WriteFileBytes(path, database);
    // Perl's Palm::PDB loads the database and prints its name, type and creator joined by commas.
    return RunCommand("perl -MPalm::PDB -MPalm::Raw -e '$p = Palm::PDB->new; $p->Load($ARGV[0]); "
                      "print join(q(,), $p->{name}, $p->{type}, $p->{creator})' " + path.string());
  }
};

TEST_F(ImageConversionTest, ImagesBecomeDatabasesThatPalmPdbReads) {
  ServerSettings settings;
  Settings_setConverterDefaults(settings);
  using K = ServerContentKind;
  const std::pair<const char*, K> formats[] = {{"jpg", K::kJpeg}, {"png", K::kPng}, {"gif", K::kGif}, {"bmp", K::kBmp}};
  for (const auto& [format, kind] : formats) {
    SCOPED_TRACE(format);
    ServerRequest r;
    r.address = std::string("http://host/pics/holiday.") + format;
    r.status = 200;
    r.contentKind = kind;
    // Mask 137 at version 5.2 is mode 3.
    r.colourDepthMask = 137;
    r.viewerVersion = 5.2;
    r.output = Picture(format);
    ConvertForAnswer(r, settings);
    EXPECT_EQ(r.contentKind, K::kImageDatabase);
    ASSERT_FALSE(r.output.empty());
    // The database name comes from the address: holiday.jpg gives holiday.
    EXPECT_EQ(PalmPdbSays(r.output), "holiday,vIMG,View");
  }
  // The converter keeps the cache off: no cache folder appears.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "quonconverter/server/CVCache"));
}

TEST_F(ImageConversionTest, UnreadableImagesLeaveNothingToSend) {
  ServerSettings settings;
  Settings_setConverterDefaults(settings);
  std::vector<std::uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xE0};
  // The first bytes look like a JPEG start, and the filler to 600 bytes makes it undecodable.
  garbage.resize(600, 'x');
  // PCX is no format of the image engine: a PCX picture is not converted.
  const std::pair<ServerContentKind, std::vector<std::uint8_t>> cases[] = {
      {ServerContentKind::kJpeg, garbage}, {ServerContentKind::kPcx, Picture("pcx")}};
  for (const auto& [kind, bytes] : cases) {
    ServerRequest r;
    r.address = "http://host/broken.jpg";
    r.status = 200;
    r.contentKind = kind;
    r.output = bytes;
    ConvertForAnswer(r, settings);
    EXPECT_TRUE(r.output.empty());
  }
}

TEST_F(ImageConversionTest, CacheOnStoresAndServesTheConvertedImage) {
  ServerSettings settings;
  Settings_setConverterDefaults(settings);
  settings.httpCache = 1;
  ServerRequest r;
  r.address = "http://host/cached.png";
  r.status = 200;
  r.contentKind = ServerContentKind::kPng;
  r.output = Picture("png");
  ConvertForAnswer(r, settings);
  ASSERT_FALSE(r.output.empty());
  const auto folder = folder_ / "quonconverter/server/CVCache";
  // No mask or version was set, and this is the name such a request stores under: mode 1 and
  // version 0.0.
  const auto file = folder / ImageCache_fileName(ImageCache_hash(r.address.c_str()), 1, 0.0);
  ASSERT_TRUE(std::filesystem::exists(file));

  ServerRequest again;
  again.address = r.address;
  // A 304 brings three placeholder bytes, and the converter answers with the database stored by
  // the first request instead.
  again.status = 304;
  again.contentKind = ServerContentKind::kPng;
  again.output = {1, 2, 3};
  ConvertForAnswer(again, settings);
  EXPECT_EQ(again.output, r.output);
  EXPECT_EQ(again.contentKind, ServerContentKind::kImageDatabase);
}

TEST_F(ImageConversionTest, AKilledCacheStoreLeavesNothingAfterTheNextStore) {
  ServerSettings settings;
  Settings_setConverterDefaults(settings);
  settings.httpCache = 1;
  const auto picture = Picture("png");
  // A forked child has none of the pool's threads: conversions run on the
  // converting thread alone.
  SetImageWorkerCount(1);
  // The body runs in forked children that are killed during cache writes.
  testing::ExpectKilledWritesLeaveNothing(folder_.path(), [&] {
    ServerRequest r;
    r.address = "http://host/cached.png";
    r.status = 200;
    r.contentKind = ServerContentKind::kPng;
    r.output = picture;
    ConvertForAnswer(r, settings);
    ASSERT_EQ(r.contentKind, ServerContentKind::kImageDatabase);
  });
  SetImageWorkerCount(0);
  const auto folder = folder_ / "quonconverter/server/CVCache";
  // After the killed stores and the final one, exactly one file remains, so a killed store leaves
  // no partial file behind.
  EXPECT_EQ(testing::ListFolder(folder).size(), 1u);
}

}  // namespace
}  // namespace quon
