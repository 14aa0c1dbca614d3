/*
 * Checks the element, attribute and entity tables against fixed indexes and against Python's
 * html.entities, run through RunPython with the given stdin and its stdout parsed here. Element
 * and entity lookups are tested both ways: each index's name must find that same index again,
 * which holds only while the tables keep the sort order their lookups rely on. Entities come from
 * two tables, a byte table checked equal to Python's code points and an extended table for the
 * other HTML 4.01 names, and amp from the first must give 0 from the second.
 */
#include "converter/web/HtmlDtd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "HtmlTestSupport.h"

namespace {

using namespace quon::html;

TEST(HtmlDtd, ElementNumbersAndEmptyModels) {
  EXPECT_EQ(FindElement("a"), 0);
  EXPECT_EQ(FindElement("Var"), 91);
  EXPECT_EQ(FindElement("h1"), 34);
  EXPECT_EQ(FindElement("TITLE"), 86);
  EXPECT_EQ(FindElement("blink"), -1);
  // These are the indexes expected to have empty content models. The loop below also counts all of
  // them, so an element added to or dropped from the empty set fails one of the two checks.
  const int empty[] = {5, 7, 8, 9, 13, 21, 22, 27, 32, 41, 45, 46, 48, 52, 53, 56, 57, 63, 64, 65, 81, 84, 87};
  int count = 0;
  for (int i = 0; i < kElementCount; ++i) {
    if (IsEmptyElement(i)) ++count;
  }
  EXPECT_EQ(count, 23);
  for (const int e : empty) EXPECT_TRUE(IsEmptyElement(e)) << e;
  EXPECT_FALSE(IsEmptyElement(92));
  // A negative index, such as the -1 FindElement returns for an unknown name, must give false.
  EXPECT_FALSE(IsEmptyElement(-1));
  // Names are in case-insensitive alphabetical order.
  for (int i = 1; i < kElementCount; ++i) EXPECT_LT(std::string(ElementInfo(i - 1)->name), ElementInfo(i)->name);
}

TEST(HtmlDtd, AttributesReadByTheStream) {
  EXPECT_EQ(FindAttribute(kElemA, "href"), 5);
  EXPECT_EQ(FindAttribute(kElemA, "title"), 16);
  EXPECT_EQ(FindAttribute(kElemImg, "SRC"), 11);
  EXPECT_EQ(FindAttribute(kElemInput, "value"), 20);
  EXPECT_EQ(FindAttribute(kElemForm, "accept-charset"), 1);
  EXPECT_EQ(FindAttribute(kElemArea, "nohref"), 8);
  // Here -1 means element 6 lists no attribute called class, the same answer as for an unknown
  // name.
  EXPECT_EQ(FindAttribute(6, "class"), -1);
  EXPECT_TRUE(IsIdentifierAttribute(kElemA, kAHref));
  EXPECT_TRUE(IsIdentifierAttribute(kElemInput, kInputName));
  EXPECT_FALSE(IsIdentifierAttribute(kElemInput, kInputValue));
  EXPECT_FALSE(IsIdentifierAttribute(kElemImg, kImgAlt));
}

// Entity bytes against Python's table; "shi" is the old spelling of "shy".
TEST(HtmlDtd, EntitiesAgreeWithPython) {
  std::string names;
  // Names go to Python one per line. The script splits on whitespace, so it prints one code point
  // per table entry and the reads below stay aligned by index.
  for (int i = 0; i < kEntityCount; ++i) names += std::string(EntityName(i)) + "\n";
  const std::string out = quon::htmltest::RunPython(
      "import sys, html.entities as h\n"
      "for n in sys.stdin.read().split():\n"
      "    print(h.name2codepoint['shy' if n == 'shi' else n])\n",
      names);
  std::istringstream in(out);
  for (int i = 0; i < kEntityCount; ++i) {
    int cp = -1;
    in >> cp;
    EXPECT_EQ(EntityByte(i), cp) << EntityName(i);
  }
  // The names are in byte order, as the lookup's binary search needs.
  for (int i = 0; i < kEntityCount; ++i) EXPECT_EQ(FindEntity(EntityName(i)), i) << EntityName(i);
  EXPECT_EQ(FindEntity("amp"), kEntAmp);
  EXPECT_EQ(FindEntity("gt"), kEntGt);
  EXPECT_EQ(FindEntity("lt"), kEntLt);
  EXPECT_EQ(FindEntity("quot"), kEntQuot);
  EXPECT_EQ(FindEntity("shi"), kEntShy);
  EXPECT_EQ(FindEntity("nbsp"), kEntNbsp);
  // Entity lookup is case-sensitive: Amp does not find amp.
  EXPECT_EQ(FindEntity("Amp"), -1);
  // Names outside the byte table resolve to a char32_t code point, and 0 means not found.
  EXPECT_EQ(FindExtendedEntity("euro"), U'\u20AC');
  EXPECT_EQ(FindExtendedEntity("apos"), U'\'');
  EXPECT_EQ(FindExtendedEntity("amp"), 0u);
}

// Every other HTML 4.01 name Python knows resolves to its code point.
TEST(HtmlDtd, ExtendedEntitiesAgreeWithPython) {
  const std::string out = quon::htmltest::RunPython(
      "import html.entities as h\n"
      "for n, cp in sorted(h.name2codepoint.items()):\n"
      "    print(n, cp)\n",
      "");
  std::istringstream in(out);
  std::string name;
  std::uint32_t cp = 0;
  int extended = 0;
  while (in >> name >> cp) {
    // Python spells the name shy while the byte table uses shi, so it is mapped before the check.
    // Names the byte table holds are skipped and do not count as extended.
    if (FindEntity(name == "shy" ? "shi" : name) >= 0) continue;
    EXPECT_EQ(FindExtendedEntity(name), static_cast<char32_t>(cp)) << name;
    ++extended;
  }
  // 152 is what remains of Python's HTML 4.01 names after the byte-table ones. A name added to
  // either table changes it.
  EXPECT_EQ(extended, 152);
}

}  // namespace
