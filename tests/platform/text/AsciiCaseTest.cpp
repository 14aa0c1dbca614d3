/*
 * Tests case helpers that change and compare only ASCII letters: lowering a string, raising one
 * char, and equality, prefix and suffix tests without case.
 */
#include "platform/text/AsciiCase.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quon {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLettersWhateverTheLocale) {
  // Under a UTF-8 locale, locale-aware calls could change non-ASCII bytes. The expected text shows
  // that only A to Z change, and that '[', '@', '`' and '{', next to the letter ranges, stay as
  // they are.
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(ToLowerAscii("HTTP://Host.EXAMPLE/Ä\xC4Z[@`{"), "http://host.example/Ä\xC4z[@`{");
  EXPECT_EQ(UpperAscii('q'), 'Q');
  EXPECT_EQ(UpperAscii('\xE4'), '\xE4');
  std::setlocale(LC_ALL, "C");
}

TEST(AsciiCase, ComparesWithoutCase) {
  struct Case {
    const char* text;
    const char* word;
    bool equals, starts, ends;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true, true, true},
      {"FILE:///tmp/a.HTM", "file:", false, true, false},
      {"index.HTML", ".html", false, false, true},
      {"", "", true, true, true},
      {"ab", "abc", false, false, false},
      {"\xC4", "\xE4", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.word);
    EXPECT_EQ(EqualsNoCase(c.text, c.word), c.equals);
    EXPECT_EQ(StartsWithNoCase(c.text, c.word), c.starts);
    EXPECT_EQ(EndsWithNoCase(c.text, c.word), c.ends);
  }
  // EqualsNoCase must also work in a constant expression.
  static_assert(EqualsNoCase("GET", "get"));
}

}  // namespace
}  // namespace quon
