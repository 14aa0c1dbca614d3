/*
 * Tests the free helpers of ImagePageModel: packing the dialog's control settings into one value
 * and back, the checks made before a save, fitting an image name, scroll arithmetic and the
 * open-file filter string.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "converter/convert/engine/ImagePageModel.h"

using namespace quon::convert;

namespace {

TEST(ImageControls, PackAndUnpack) {
  // Default controls pack to 0x2A; colour 4, compression 2, no preview and autoInstall pack to
  // 0x54, which unpacks back to the same values.
  EXPECT_EQ(PackImageControls({}), 0x2Au);
  EXPECT_EQ(PackImageControls({4, 2, false, true}), 0x54u);
  // An index with no radio button falls back to its default: colour 2 here, and compression 1 in
  // the 0x18 case.
  auto c = UnpackImageControls(0x07);  // colour 7 is no radio: default
  EXPECT_EQ(c.colourIndex, 2);
  EXPECT_EQ(c.compressionIndex, 0);
  EXPECT_FALSE(c.preview);
  EXPECT_FALSE(c.autoInstall);
  c = UnpackImageControls(0x18);  // compression 3 is no radio: default
  EXPECT_EQ(c.colourIndex, 0);
  EXPECT_EQ(c.compressionIndex, 1);
  c = UnpackImageControls(0x54);
  EXPECT_EQ(c.colourIndex, 4);
  EXPECT_EQ(c.compressionIndex, 2);
  EXPECT_TRUE(c.autoInstall);
  // Index 4 maps to mode 5, an unknown colour index maps to 1, and an unknown compression index
  // maps to 0.
  EXPECT_EQ(ColourModeFromIndex(4), 5);
  EXPECT_EQ(ColourModeFromIndex(7), 1);
  EXPECT_EQ(CompressionFromIndex(3), 0);
}

TEST(SaveChecks, NameAndNoteLength) {
  // CheckBeforeSave returns a title and text on failure and nothing when the save may go ahead; an
  // empty name is refused first.
  const auto noName = CheckBeforeSave("", "");
  ASSERT_TRUE(noName);
  EXPECT_EQ(noName->title, "No Image Name");
  EXPECT_EQ(noName->text, "Please specify a name for the converted Image.\nConversion canceled.");
  EXPECT_FALSE(CheckBeforeSave("x", std::string(4000, 'a')));
  const auto tooLong = CheckBeforeSave("x", std::string(4001, 'a'));
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong->title, "Image Note too long");
  EXPECT_TRUE(tooLong->text.ends_with("Your note is 4001 characters long."));
  EXPECT_TRUE(tooLong->text.starts_with(
      "Your image note is too long. To view the note on QuonViewer it must be\n4000 characters or less."));
  // "é€" is two Windows-1252 bytes.
  std::string note;
  // 1999 repeats give 3998 bytes; "ab" makes 4000, which passes, and "abc" makes 4001, which
  // fails.
  for (int i = 0; i < 1999; ++i) note += "é€";
  EXPECT_FALSE(CheckBeforeSave("x", note + "ab"));
  EXPECT_TRUE(CheckBeforeSave("x", note + "abc"));
  // Carriage returns do not count.
  std::string lines;
  // 1000 lines of "abc\r\n" are 5000 characters, but only 4000 once the carriage returns are
  // removed, so the note passes.
  for (int i = 0; i < 1000; ++i) lines += "abc\r\n";
  EXPECT_FALSE(CheckBeforeSave("x", RemoveCarriageReturns(lines)));
}

TEST(Names, ImageNamesFitTheNameField) {
  // The name field takes 31 characters; a longer title is cut, never dropped.
  const std::string sixty = "Holiday_at_the_seaside_with_the_whole_family_and_the_dog_001";
  ASSERT_EQ(sixty.size(), 60u);
  EXPECT_EQ(FitImageName(sixty), sixty.substr(0, 31));
  EXPECT_EQ(FitImageName("photo"), "photo");
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "\xC3\xA4";  // "ä", two bytes each
  // 40 two-byte characters are cut to 62 bytes, that is 31 characters, so the limit counts
  // characters and never splits one.
  EXPECT_EQ(FitImageName(umlauts), umlauts.substr(0, 62));
}

TEST(Scrolling, StepsWithinTheImage) {
  // The numbers fit a maximum of width minus 160: 400 gives 240, 160 gives 0 and 161 gives 1.
  EXPECT_EQ(ScrollMax(400), 240);
  // A line moves 10 (100 to 110) and a page 160 (50 to 210, 200 to 40), clamped at 0 and at the
  // maximum (235 to 240, 100 down a page to 240, 100 up a page to 0).
  EXPECT_EQ(ScrollStep(ScrollAction::kLineDown, 235, 400, 0), 240);
  EXPECT_EQ(ScrollStep(ScrollAction::kLineDown, 100, 400, 0), 110);
  EXPECT_EQ(ScrollStep(ScrollAction::kLineUp, 5, 400, 0), 0);
  EXPECT_EQ(ScrollStep(ScrollAction::kPageDown, 50, 400, 0), 210);
  EXPECT_EQ(ScrollStep(ScrollAction::kPageDown, 100, 400, 0), 240);
  EXPECT_EQ(ScrollStep(ScrollAction::kPageUp, 100, 400, 0), 0);
  EXPECT_EQ(ScrollStep(ScrollAction::kPageUp, 200, 400, 0), 40);
  // The thumb takes the given position, clamped to the maximum.
  EXPECT_EQ(ScrollStep(ScrollAction::kThumb, 0, 400, 999), 240);
  EXPECT_EQ(ScrollStep(ScrollAction::kThumb, 0, 400, 17), 17);
  EXPECT_EQ(ScrollStep(ScrollAction::kLineDown, 0, 160, 0), 0);
  EXPECT_EQ(ScrollStep(ScrollAction::kLineDown, 0, 161, 0), 1);  // the last column is reachable
}

TEST(Filters, CaseInsensitivePatterns) {
  const std::string filter = OpenFileFilter();
  // Extensions are written as bracket pairs, so every pattern matches either case.
  EXPECT_TRUE(filter.starts_with("All supported formats|*.[bB][mM][pP];"));
  EXPECT_NE(filter.find("*.[jJ][pP][eE][gG]"), std::string::npos);
  EXPECT_NE(filter.find("*.[tT][iI][fF][fF]"), std::string::npos);
  EXPECT_EQ(filter.find(")|PNG"), std::string::npos);
  EXPECT_EQ(filter.find("[cC])"), std::string::npos);  // no stray bracket after a pattern
  EXPECT_NE(filter.back(), '|');
  // Every description closes what it opens.
  std::vector<std::string> parts;
  // Splits the filter at each '|'; even parts are descriptions and odd parts patterns, and the
  // loop ends after the part following the last bar.
  for (size_t start = 0, bar = 0; bar != std::string::npos; start = bar + 1) {
    bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? bar : bar - start));
  }
  for (size_t i = 0; i < parts.size(); i += 2) {
    EXPECT_EQ(std::count(parts[i].begin(), parts[i].end(), '('),
              std::count(parts[i].begin(), parts[i].end(), ')'))
        << parts[i];
  }
  EXPECT_NE(filter.find("|Targa (*.tga,*.vda,*.icb,*.vst)|"), std::string::npos);
}

}  // namespace
