// Format detection: the compiled-in signature table, its parser, the forced
// module names, and the refusal of everything outside the twelve formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "ImageTestSupport.h"
#include "converter/convert/ImageFormatDetect.h"

namespace quon {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

std::string TableFormat(const Bytes& data) {
  std::string name;
  // Through the table alone: parse the compiled-in rows via the public parser
  // is not possible, so go through GetMagicInfo on data no module claims.
  GetMagicInfo(data.data(), data.size(), name);
  return name;
}

TEST(ImageFormatDetect, SignatureRows) {
  // Padded so that no module test sees a complete file of its own.
  const struct {
    Bytes bytes;
    const char* format;
  } rows[] = {
      {B({'B', 'A', 0, 0}), "BMP"},       {B({'B', 'M', 0, 0}), "BMP"},
      {B({'C', 'I', 0, 0}), "BMP"},       {B({'C', 'P', 0, 0}), "BMP"},
      {B({'I', 'C', 0, 0}), "BMP"},       {B({'P', 'I', 0, 0}), "BMP"},
      {B({'G', 'I', 'F', '8'}), "GIF"},   {B({0xFF, 0xD8, 0xFF, 0}), "JPEG"},
      {B({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "PNG"},
      {B({'M', 'M', 0, 0x2A}), "TIFF"},   {B({'I', 'I', 0x2A, 0}), "TIFF"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ModuleForFormat(TableFormat(row.bytes)), row.format);
    EXPECT_EQ(DetectImageFormat(row.bytes, ""), row.format);
  }
  EXPECT_EQ(DetectImageFormat(B({'G', 'I', 'F', '7', 0, 0}), ""), "");
  // Three bytes of a PNG signature: nothing, and nothing read beyond them.
  Bytes three = B({0x89, 0x50, 0x4E});
  EXPECT_EQ(DetectImageFormat(three, ""), "");
  EXPECT_EQ(ReadMagicConfiguration("MAGIC.MGK"), 1);
  EXPECT_EQ(ReadMagicConfiguration("other.mgk"), 0);
}

TEST(ImageFormatDetect, ParserTable) {
  std::vector<std::string> reports;
  const MagicReport report = [&](const std::string& t) { reports.push_back(t); };

  const char* good[] = {
      "# a comment",
      "",
      "X1\tstring(0,\"\\377\\n\\a\\?\\777\\101\")",
      "X2 ! string( 2 , \"ab\" ) ; string(0,\"Q\")",
      "X3\tSTRING(-1,\"z\")",
      nullptr,
  };
  auto entries = ParseMagicLines(good, report);
  EXPECT_TRUE(reports.empty());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].format, "X1");
  EXPECT_EQ(entries[0].tests[0].bytes, std::string("\xFF\n" "a?\xFF" "A"));
  EXPECT_FALSE(entries[1].tests[0].truth);
  EXPECT_EQ(entries[1].tests[0].offset, 2);
  EXPECT_EQ(entries[1].tests.size(), 2u);
  EXPECT_EQ(entries[2].tests[0].offset, -1);

  // "!" matches where the range lies inside the data and differs; all tests
  // of a line must match; a negative offset never matches.
  EXPECT_TRUE(MagicEntryMatches(entries[1], B({'Q', 0, 'x', 'y'})));
  EXPECT_FALSE(MagicEntryMatches(entries[1], B({'Q', 0, 'a', 'b'})));
  EXPECT_FALSE(MagicEntryMatches(entries[1], B({'Q', 0, 'x'})));
  EXPECT_FALSE(MagicEntryMatches(entries[1], B({'R', 0, 'x', 'y'})));
  EXPECT_FALSE(MagicEntryMatches(entries[2], B({'z', 'z'})));

  const std::string tooLong = "L\tstring(0,\"" + std::string(65, 'x') + "\")";
  const std::string longest = "M\tstring(0,\"" + std::string(64, 'x') + "\")";
  const char* bad[] = {
      "# line 1 is a comment",
      "A\tbytes(0,\"x\")",    // 2: no string(
      "B\tstring(0;\"x\")",   // 3: no comma
      "C\tstring(0,x\")",     // 4: no opening quote
      "D\tstring(0,\"x\"]",   // 5: no closing parenthesis
      "E\tstring(0,\"abc",    // 6: cut off inside the quotes
      "F",                    // 7: name only
      tooLong.c_str(),        // 8: 65 bytes
      longest.c_str(),        // 9: 64 bytes is fine
      nullptr,
  };
  reports.clear();
  entries = ParseMagicLines(bad, report);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].format, "M");
  ASSERT_EQ(reports.size(), 7u);
  EXPECT_EQ(reports[0], "Velmora static configure array:2: syntax: \"bytes(0,\"x\")\"\n");
  EXPECT_EQ(reports[1], "Velmora static configure array:3: syntax: \";\"x\")\"\n");
  EXPECT_EQ(reports[2], "Velmora static configure array:4: syntax: \"x\")\"\n");
  EXPECT_EQ(reports[3], "Velmora static configure array:5: syntax: \"]\"\n");
  EXPECT_EQ(reports[4],
            "Velmora static configure array:6: syntax: \"unexpected end of line\"\n");
  EXPECT_EQ(reports[5],
            "Velmora static configure array:7: syntax: \"unexpected end of line\"\n");
  EXPECT_NE(reports[6].find("array:8: syntax"), std::string::npos);
}

TEST(ImageFormatDetect, TableHoldsAtMost255Entries) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back(std::string("F").append(std::to_string(i)).append("\tstring(0,\"a\")"));
  std::vector<const char*> ptrs;
  for (auto& l : lines) ptrs.push_back(l.c_str());
  ptrs.push_back(nullptr);
  int warnings = 0;
  auto entries = ParseMagicLines(ptrs.data(), [&](const std::string&) { ++warnings; });
  EXPECT_EQ(entries.size(), 255u);
  EXPECT_EQ(warnings, 1);
}

TEST(ImageFormatDetect, LoadsOnceUnderConcurrentUse) {
  std::vector<std::thread> threads;
  // Bytes no module claims, so every call goes through the table.
  const Bytes unknown = B({'z', 'q', 'z', 'q', 0, 1, 2, 3});
  std::atomic<int> found{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k)
        if (DetectImageFormat(unknown, "") == "") ++found;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 160);
  EXPECT_EQ(MagicTableLoadCount(), 1);
}

TEST(ImageFormatDetect, ModuleNamesMapToTheTwelve) {
  EXPECT_EQ(ModuleForFormat("APNG"), "PNG");
  EXPECT_EQ(ModuleForFormat("JPE"), "JPEG");
  EXPECT_EQ(ModuleForFormat("PCT"), "PICT");
  EXPECT_EQ(ModuleForFormat("PCDS"), "PCD");
  EXPECT_EQ(ModuleForFormat("MNG"), "MNG");
  EXPECT_EQ(ModuleForFormat("PCX"), "");
  EXPECT_EQ(ModuleForFormat("SVG"), "");
  EXPECT_EQ(ModuleForFormat("PDF"), "");
}

// Real files of each kind, and libmagic (`file`) as a second opinion on the
// signature formats.
TEST(ImageFormatDetect, RealFiles) {
  using image_test::MakeFile;
  const struct {
    std::string file;
    std::string args;
    std::string module;
    std::string mime;
  } files[] = {
      {"d.bmp", "-size 8x8 xc:red", "BMP", "image/bmp"},
      {"d.gif", "-size 8x8 xc:red", "GIF", "image/gif"},
      {"d.jpg", "-size 8x8 xc:red", "JPEG", "image/jpeg"},
      {"d.png", "-size 8x8 xc:red", "PNG", "image/png"},
      {"d.tif", "-size 8x8 xc:red", "TIFF", "image/tiff"},
      {"d.pict", "-size 8x8 xc:red", "PICT", ""},
      {"d.xbm", "-size 8x8 pattern:gray50", "XBM", ""},
      {"d.xpm", "-size 8x8 xc:red", "XPM", ""},
      {"d.pcd", "-size 768x512 xc:red", "PCD", ""},
      {"d.pcx", "-size 8x8 xc:red", "", ""},
      {"d.svg", "-size 8x8 xc:red", "", ""},
      {"d.pdf", "", "", ""},  // written below: this ImageMagick may not write PDF
      {"d.tga", "-size 8x8 xc:red", "TGA", ""},
      {"d.jbg", "-size 8x8 pattern:gray50", "JBIG", ""},
  };
  const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  image_test::WriteBytes(image_test::TempDir() / "d.pdf",
                         std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
  for (const auto& f : files) {
    const auto path = f.args.empty() ? image_test::TempDir() / f.file : MakeFile(f.file, f.args);
    const auto bytes = image_test::ReadBytes(path);
    if (bytes.empty()) continue;  // a writer this ImageMagick lacks (policy)
    const std::string ext = path.extension().string();
    EXPECT_EQ(DetectImageFormat(bytes, ext), f.module) << f.file;
    EXPECT_EQ(ImageEngine_testFile(path.c_str()), f.module.empty() ? 5 : 0) << f.file;
    ImageSlot slot;
    EXPECT_EQ(ImageEngine_loadFromFile(path.c_str(), &slot), f.module.empty() ? 5 : 0) << f.file;
    EXPECT_EQ(slot != nullptr, !f.module.empty()) << f.file;
    if (!f.mime.empty()) {
      EXPECT_EQ(image_test::Capture("file -b --mime-type '" + path.string() + "'"), f.mime + "\n");
    }
  }
  // Targa carries no signature: as a file it loads by its extension, as a
  // memory block it is refused.
  const auto tga = image_test::ReadBytes(image_test::TempDir() / "d.tga");
  ImageSlot slot;
  EXPECT_EQ(ImageEngine_loadFromBlob(tga.data(), tga.size(), &slot), 5);
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace quon
