// The image database writer: record layout per mode and layout, the band
// split, the size limits, the note, and independent decoders for the three
// compressions (liblzo2, ImageMagick's Targa RLE reader) and for the
// container (Perl's Palm::PDB).
#include <gtest/gtest.h>

#include <cstdint>

#include "ImageTestSupport.h"
#include "converter/convert/ImageDatabase.h"
#include "converter/convert/ImageFormat.h"

namespace quon {
namespace {

namespace fmt = image_format;
using Bytes = std::vector<std::uint8_t>;
using image_test::Be16;
using image_test::Be32;
using image_test::MakeImage;
using image_test::ParseDatabase;
using image_test::Wrap;

// A prepared image of `width` x `height` with a few colours, for `mode`.
ImageSlot Prepared(size_t width, size_t height, int mode) {
  // Every seventh pixel gets a colour. If i % 3 is nonzero it is black, else if i % 5 is nonzero
  // it is red, else green: i = 0 gives green, 7 gives black and 21 gives red.
  std::vector<std::string> colours;
  for (size_t i = 0; i < width * height; i += 7)
    colours.push_back(i % 3 ? "black" : (i % 5 ? "red" : "rgb(10,200,30)"));
  std::vector<std::string> all(width * height, "white");
  // k advances with the same stride that built colours, so each coloured slot takes the next entry
  // and all the others stay white.
  for (size_t i = 0, k = 0; i < all.size(); i += 7) all[i] = colours[k++];
  auto image = Wrap(MakeImage(width, height, all));
  EXPECT_EQ(ImageEngine_prepareForMode(image.get(), &mode), 0);
  return image;
}

// The writer always gets the name "Test" and serial 0x01020304. The progress callback stays empty
// unless a vector is passed to collect the values.
int Build(CImageWrapper& image, int mode, int compression, Bytes& out, std::uint16_t options = 0,
          std::optional<std::string> note = std::nullopt, std::vector<int>* progress = nullptr) {
  std::function<void(int)> report;
  if (progress) report = [progress](int p) { progress->push_back(p); };
  CImageDatabaseWriter writer(image, "Test", mode, compression, 0x01020304, options, note, report);
  return writer.Build(out);
}

TEST(ImageDatabase, SingleRecordBlackWhite) {
  auto image = Prepared(160, 160, 0);
  Bytes out;
  ASSERT_EQ(Build(*image, 0, 0, out), 0);
  // The file is 86 bytes longer than its one record; those bytes belong to the container around
  // the record.
  EXPECT_EQ(out.size(), 3344u);
  const auto db = ParseDatabase(out);
  EXPECT_EQ(db.name, "Test");
  EXPECT_EQ(db.type, "vIMG");
  EXPECT_EQ(db.creator, "View");
  ASSERT_EQ(db.records.size(), 1u);
  const auto& r = db.records[0];
  // 3258 is the 58-byte single header plus 160 rows of 20 bytes (160 one-bit pixels per row).
  ASSERT_EQ(r.size(), 3258u);
  EXPECT_EQ(r[fmt::kSingleFlags], 0x08);
  EXPECT_EQ(r[fmt::kSingleModeCode], 0x00);
  EXPECT_EQ(Be32(r, fmt::kSingleSerial), 0x01020304u);
  EXPECT_EQ(Be32(r, fmt::kSingleMarker), 0xFFFFFFFFu);
  EXPECT_EQ(Be16(r, fmt::kSingleWidth), 160);
  EXPECT_EQ(Be16(r, fmt::kSingleHeight), 160);
  // Bytes 34 to 45 of the single header are all zero.
  EXPECT_EQ(Bytes(r.begin() + 34, r.begin() + 46), Bytes(12, 0));
}

TEST(ImageDatabase, BandSplits) {
  const struct {
    size_t w, h;
    int mode;
    std::uint8_t flags, code;
    std::vector<size_t> rows;
    std::uint32_t bytesPerRow;
  } cases[] = {
      {160, 160, 5, 0x20, 0x04, {99, 61}, 320},
      {640, 480, 1, 0x18, 0x01, {199, 199, 82}, 160},
  };
  for (const auto& c : cases) {
    for (int comp = 0; comp <= 2; ++comp) {
      auto image = Prepared(c.w, c.h, c.mode);
      Bytes out;
      ASSERT_EQ(Build(*image, c.mode, comp, out), 0);
      const auto db = ParseDatabase(out);
      ASSERT_EQ(db.records.size(), c.rows.size());
      for (size_t k = 0; k < c.rows.size(); ++k) {
        const auto& r = db.records[k];
        // The low bits of the band flags carry the compression number (0, 1 or 2) on top of the
        // mode's flags.
        EXPECT_EQ(r[fmt::kBandFlags], c.flags | comp);
        EXPECT_EQ(r[fmt::kBandModeCode], c.code);
        EXPECT_EQ(Be16(r, fmt::kBandIndex), k);
        EXPECT_EQ(Be16(r, fmt::kBandCount), c.rows.size());
        EXPECT_EQ(Be32(r, fmt::kBandLength), c.rows[k] * c.bytesPerRow);
        EXPECT_EQ(Be32(r, fmt::kBandSerial), 0x01020304u);
        EXPECT_EQ(Be32(r, fmt::kBandMarker), 0xFFFFFFFFu);
        EXPECT_EQ(Be16(r, fmt::kBandWidth), c.w);
        EXPECT_EQ(Be16(r, fmt::kBandHeight), c.h);
        if (comp == 0) {
          // An uncompressed band is exactly its 70-byte header plus its rows.
          EXPECT_EQ(r.size(), 70 + c.rows[k] * c.bytesPerRow);
        }
      }
    }
  }
  auto image = Prepared(640, 480, 1);
  // out starts non-empty to show that a refused build clears it. With options set to 1, the
  // three-band picture is refused with status 100.
  Bytes out = {1};
  EXPECT_EQ(Build(*image, 1, 0, out, /*options=*/1), 100);
  EXPECT_TRUE(out.empty());
}

TEST(ImageDatabase, ColourTablePlacement) {
  // Single: 160 x 160 palette image; banded: 400 x 400.
  for (size_t side : {160u, 400u}) {
    auto image = Prepared(side, side, 3);
    Bytes out;
    ASSERT_EQ(Build(*image, 3, 0, out), 0);
    const auto db = ParseDatabase(out);
    // The single layout has a 58-byte header and the banded layout has 70. The colour table
    // follows right after, as a 16-bit count and then 4 bytes per entry whose first byte is zero.
    const size_t header = side == 160 ? 58 : 70;
    ASSERT_GE(db.records.size(), 1u);
    const auto& r0 = db.records[0];
    const std::uint16_t count = Be16(r0, header);
    EXPECT_GE(count, 3);
    EXPECT_LE(count, 254);
    EXPECT_EQ(r0[header + 2], 0);  // first entry's leading zero
    EXPECT_EQ(r0[side == 160 ? fmt::kSingleModeCode : fmt::kBandModeCode], 0x83);
    if (side == 160) {
      EXPECT_EQ(db.records.size(), 1u);
      EXPECT_EQ(r0.size(), 58 + 2 + 4u * count + 160 * 160);
    } else {
      ASSERT_GT(db.records.size(), 1u);
      // Palette rows take one byte per pixel, so a band holds 31930 / 400 = 79 rows (31600 bytes).
      // Only the first band also carries the colour table.
      const std::uint32_t rowsPerBand = 31930 / 400;
      EXPECT_EQ(r0.size(), 70 + 2 + 4u * count + rowsPerBand * 400);
      EXPECT_EQ(db.records[1].size(), 70 + rowsPerBand * 400);
    }
  }
}

TEST(ImageDatabase, NoteRecordAndName) {
  auto image = Prepared(160, 160, 0);
  Bytes out;
  ASSERT_EQ(Build(*image, 0, 1, out, 0, std::string("Hi")), 0);
  auto db = ParseDatabase(out);
  ASSERT_EQ(db.records.size(), 2u);
  // The note becomes a record of its own: the text followed by a terminating zero.
  EXPECT_EQ(db.records[1], (Bytes{0x48, 0x69, 0x00}));

  // A 40-character name is cut to 31 characters plus a zero, both in the container and in the
  // first 32 bytes of the first record.
  CImageDatabaseWriter writer(*image, std::string(40, 'N'), 0, 0, 0, 0, std::nullopt, nullptr);
  ASSERT_EQ(writer.Build(out), 0);
  db = ParseDatabase(out);
  EXPECT_EQ(db.name, std::string(31, 'N'));
  EXPECT_EQ(Bytes(db.records[0].begin(), db.records[0].begin() + 32),
            [] { Bytes b(32, 'N'); b[31] = 0; return b; }());
}

TEST(ImageDatabase, BadModeOrCompression) {
  auto image = Prepared(160, 160, 0);
  Bytes out;
  // Mode 7 and compression 3 or -1 are all refused with 3, and out stays empty.
  EXPECT_EQ(Build(*image, 7, 0, out), 3);
  EXPECT_EQ(Build(*image, 0, 3, out), 3);
  EXPECT_EQ(Build(*image, 0, -1, out), 3);
  EXPECT_TRUE(out.empty());
}

// Rows wider than one band's budget cannot be banded: refused, never a
// division by zero. Just below the limit, one row per band.
TEST(ImageDatabase, WidestRowsPerMode) {
  const struct {
    int mode;
    std::uint16_t width;
    int status;
  } cases[] = {
      {5, 15964, 0}, {5, 15966, 5}, {3, 31930, 0}, {3, 31932, 5},
  };
  for (const auto& c : cases) {
    auto image = Prepared(8, 160, c.mode);
    // Only the canvas grows to the test width; the image itself stays 8 pixels wide.
    ASSERT_EQ(image->SetCanvasSize(c.width, 160), 0);
    Bytes out;
    ASSERT_EQ(Build(*image, c.mode, 2, out), c.status) << c.width;
    if (c.status == 0) {
      const auto db = ParseDatabase(out);
      EXPECT_EQ(db.records.size(), 160u);
    }
  }
}

TEST(ImageDatabase, ProgressNeverPassesOneHundred) {
  auto single = Prepared(160, 160, 0);
  std::vector<int> progress;
  Bytes out;
  ASSERT_EQ(Build(*single, 0, 0, out, 0, std::nullopt, &progress), 0);
  // The exact reports are pinned for both layouts, and each sequence ends at 100.
  EXPECT_EQ(progress, (std::vector<int>{50, 75, 100}));
  auto banded = Prepared(160, 160, 5);
  progress.clear();
  ASSERT_EQ(Build(*banded, 5, 0, out, 0, std::nullopt, &progress), 0);
  EXPECT_EQ(progress, (std::vector<int>{60, 81, 100}));
}

// Uncompressed payload == run-length payload decoded by the Targa reader ==
// LZ payload decoded by liblzo2, for every mode and both layouts.
TEST(ImageDatabase, CompressionsDecodeToTheSameBitmap) {
  // Plasma with a fixed seed gives a repeatable picture with many colours.
  const auto photo = image_test::MakeFile("eq.png", "-seed 11 -size 230x190 plasma:");
  for (int mode : {0, 1, 2, 3, 5}) {
    for (bool large : {false, true}) {
      ImageSlot image = image_test::Load(photo);
      ASSERT_NE(image, nullptr);
      if (large) {
        // At 460 x 380 every mode needs several bands, so the banded layout is covered as well as
        // the single one.
        ASSERT_EQ(image->Scale(460, 380), 0);
      }
      ASSERT_EQ(ImageEngine_prepareForMode(image.get(), &mode), 0);
      std::vector<Bytes> payloads[3];
      size_t header = 0;
      for (int comp = 0; comp <= 2; ++comp) {
        Bytes out;
        ASSERT_EQ(Build(*image, mode, comp, out), 0) << mode;
        const auto db = ParseDatabase(out);
        // The header size is chosen from the record count: more than one record means the banded
        // layout.
        header = db.records.size() > 1 ? 70 : 58;
        for (size_t k = 0; k < db.records.size(); ++k) {
          const auto& r = db.records[k];
          // In mode 3 the first record also holds the colour table, so its 2-byte count and 4
          // bytes per entry are skipped to reach the bitmap.
          const size_t skip = header + (mode == 3 && k == 0 ? 2 + 4u * Be16(r, header) : 0);
          payloads[comp].emplace_back(r.begin() + static_cast<long>(skip), r.end());
        }
      }
      ASSERT_EQ(payloads[0].size(), payloads[1].size());
      ASSERT_EQ(payloads[0].size(), payloads[2].size());
      for (size_t k = 0; k < payloads[0].size(); ++k) {
        const Bytes& plain = payloads[0][k];
        // The run-length payload is expanded by ImageMagick's Targa reader to the known plain size
        // and must equal the uncompressed bytes.
        const Bytes rle = image_test::RunLengthDecodeViaTga(payloads[1][k], plain.size());
        EXPECT_EQ(rle.size(), plain.size()) << "mode " << mode << " record " << k;
        EXPECT_TRUE(rle == plain) << "mode " << mode << " record " << k;
        const Bytes& lz = payloads[2][k];
        ASSERT_GT(lz.size(), 8u);
        // The LZ payload starts with an 8-byte prefix whose first four bytes are fixed; liblzo2
        // decompresses what follows it.
        EXPECT_EQ(Bytes(lz.begin(), lz.begin() + 4), (Bytes{0x00, 0x06, 0x00, 0x04}));
        EXPECT_TRUE(image_test::LzoDecode(std::span(lz).subspan(8), plain.size()) == plain)
            << "mode " << mode << " record " << k;
      }
    }
  }
}

// Perl's Palm::PDB reads the container: name, type, creator, record sizes.
TEST(ImageDatabase, PalmPdbReadsTheFile) {
  auto image = Prepared(160, 160, 5);
  Bytes out;
  ASSERT_EQ(Build(*image, 5, 2, out, 0, std::string("note")), 0);
  const auto path = image_test::TempDir() / "perl.pdb";
  image_test::WriteBytes(path, out);
  // The script prints name, type, creator, record count and each record's length, comma separated,
  // to compare with the test's own parser.
  const std::string script =
      "use Palm::PDB; use Palm::Raw; my $p = Palm::PDB->new; $p->Load($ARGV[0]);\n"
      "print join(',', $p->{name}, $p->{type}, $p->{creator}, scalar @{$p->{records}},\n"
      "  map { length $_->{data} } @{$p->{records}}), qq(\\n);\n";
  const auto scriptPath = image_test::TempDir() / "dump.pl";
  image_test::WriteBytes(scriptPath, std::span(reinterpret_cast<const std::uint8_t*>(script.data()),
                                               script.size()));
  // stderr is merged into the output, so a Perl failure shows up in the mismatch message.
  const std::string got = image_test::Capture("perl '" + scriptPath.string() + "' '" +
                                              path.string() + "' 2>&1");
  const auto db = ParseDatabase(out);
  std::string expect = "Test,vIMG,View," + std::to_string(db.records.size());
  for (const auto& r : db.records) expect.append(",").append(std::to_string(r.size()));
  EXPECT_EQ(got, expect + "\n");
}

}  // namespace
}  // namespace quon
