// What the "Convert URL" page's trees show for a list.
#include "converter/channels/UrlTreePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quon {
namespace {

// Appends a row through URLList_AddUnique at the list's tail and then sets the level, size and
// flags that the plan and the texts read. Callers give each row its own address, so every call is
// expected to return an entry.
URLEntry* Add(URLList& list, const std::string& text, std::uint32_t level, std::uint32_t size = 0,
              std::uint8_t flags = 0) {
  URLEntry* e = URLList_AddUnique(list, list.tail, text);
  e->level = level;
  e->size = size;
  e->flags = flags;
  return e;
}

// Each row's parent, as the index of its row (-1 under the root).
std::vector<int> Parents(const std::vector<UrlTreeRow>& rows) {
  std::vector<int> parents;
  // kNoParent becomes -1, so each case can spell its expected parents as plain ints.
  for (const auto& r : rows) parents.push_back(r.parent == kNoParent ? -1 : static_cast<int>(r.parent));
  return parents;
}

TEST(UrlTreePlanTest, LevelsBecomeParents) {
  // A row hangs under the nearest earlier row whose level is smaller, or under the root if there
  // is none. For {0, 2, 1, 3}: row 1 (level 2) and row 2 (level 1) both fall under row 0, and row
  // 3 (level 3) falls under row 2. Two rows at the largest 32-bit level are siblings under row 0.
  const struct {
    std::vector<std::uint32_t> levels;
    std::vector<int> parents;
  } cases[] = {
      {{0, 1, 2, 1, 0}, {-1, 0, 1, 0, -1}},
      {{2, 0}, {-1, -1}},                      // a list that starts deep cannot climb past the root
      {{0, 3, 0}, {-1, 0, -1}},                // a jump hangs under the nearest smaller level
      {{0, 2, 1, 3}, {-1, 0, 0, 2}},
      {{0, 4294967295u, 4294967295u, 0}, {-1, 0, 0, -1}},
      {{4294967295u, 0}, {-1, -1}},
  };
  for (const auto& c : cases) {
    URLList list;
    for (std::size_t i = 0; i < c.levels.size(); ++i) Add(list, "http://h/" + std::to_string(i), c.levels[i]);
    const auto rows = PlanUrlTree(list, false);
    ASSERT_EQ(rows.size(), c.levels.size());
    EXPECT_EQ(Parents(rows), c.parents) << ::testing::PrintToString(c.levels);
    // Rows come out in list order, and each one keeps its entry's text as its address.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].address, "http://h/" + std::to_string(i));
  }
}

// The size rounds half up to kilobytes. 511 gives 0, 512 gives 1, 1535 gives 1 and 1536 gives 2.
// The largest 32-bit size gives 4194304, which shows the rounding does not wrap.
TEST(UrlTreePlanTest, TextsRoundToTheNearestKilobyte) {
  const struct {
    std::uint32_t size;
    const char* text;
  } cases[] = {{0, "x (0k)"}, {511, "x (0k)"}, {512, "x (1k)"}, {1535, "x (1k)"}, {1536, "x (2k)"},
               {4294967295u, "x (4194304k)"}};
  for (const auto& c : cases) {
    URLEntry e;
    e.text = "x";
    e.size = c.size;
    EXPECT_EQ(UrlTreeText(e), c.text) << c.size;
  }
  URLEntry expand;
  expand.text = "http://a/";
  expand.size = 5000;
  // The expand flag replaces the size with "Unknown Size", even though a size of 5000 is set.
  expand.flags = kUrlFlagExpand;
  EXPECT_EQ(UrlTreeText(expand), "http://a/ (Unknown Size)");
}

// NoSync wins over Expand on both tabs. Expand changes only the HotSync tab's icon. LinkAdded
// changes neither icon.
TEST(UrlTreePlanTest, IconsOnBothTabs) {
  const struct {
    std::uint8_t flags;
    int hotSync;
    int card;
  } cases[] = {
      {0, kUrlIconHotSync, kUrlIconCard},
      {kUrlFlagLinkAdded, kUrlIconHotSync, kUrlIconCard},
      {kUrlFlagNoSync, kUrlIconIgnored, kUrlIconCardIgnored},
      {kUrlFlagExpand, kUrlIconExpandLater, kUrlIconCard},
      {kUrlFlagExpand | kUrlFlagNoSync, kUrlIconIgnored, kUrlIconCardIgnored},
  };
  for (const auto& c : cases) {
    URLEntry e;
    e.flags = c.flags;
    EXPECT_EQ(UrlTreeIcon(e, false), c.hotSync) << int(c.flags);
    EXPECT_EQ(UrlTreeIcon(e, true), c.card) << int(c.flags);
  }
}

// The total truncates instead of rounding. 2047 bytes gives 1, and the largest 32-bit total gives
// 4194303, one less than the rounded text of an entry with that same size.
TEST(UrlTreePlanTest, TotalIsRoundedDown) {
  EXPECT_EQ(TotalSizeText(0), "0");
  EXPECT_EQ(TotalSizeText(1023), "0");
  EXPECT_EQ(TotalSizeText(2047), "1");
  EXPECT_EQ(TotalSizeText(4294967295u), "4194303");
}

}  // namespace
}  // namespace quon
