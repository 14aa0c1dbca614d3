// The "Convert URL" page's edits of a URL list.
#include "converter/channels/UrlListEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/channels/ConduitConfig.h"

namespace quon {
namespace {

// Appends at the tail with a nonzero size, so a later relist can be seen to clear it, and returns
// the entry for further setup.
URLEntry* Add(URLList& list, const std::string& text, std::uint32_t level, std::uint8_t flags = 0) {
  URLEntry* e = URLList_AddUnique(list, list.tail, text);
  e->level = level;
  e->flags = flags;
  e->size = 100;
  return e;
}

std::vector<std::string> Texts(const URLList& list) {
  std::vector<std::string> texts;
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) texts.push_back(e->text);
  return texts;
}

TEST(UrlListEditTest, RelistingKeepsPlaceFlagsAndLevelAndDropsTheSubtree) {
  URLList list;
  Add(list, "a", 0);
  URLEntry* b = Add(list, "b", 1, kUrlFlagLinkAdded | kUrlFlagNoSync);
  b->linkdepth = 5;
  b->slot = 7;
  Add(list, "b1", 2);
  Add(list, "b2", 3);
  Add(list, "c", 1);

  // Relisting b keeps its place, flags and level, and clears its size, linkdepth and slot. It also
  // drops b1 (level 2) and b2 (level 3), because they follow b at a greater level, up to c at
  // level 1.
  URLEntry& again = AddOrRelistAddress(list, "b");
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(again.flags, kUrlFlagLinkAdded | kUrlFlagNoSync);
  EXPECT_EQ(again.level, 1u);
  EXPECT_EQ(again.size, 0u);
  EXPECT_EQ(again.linkdepth, 0);
  EXPECT_EQ(again.slot, 0);

  // The head keeps its place too (b and c were its subtree); a new address
  // goes to the end.
  AddOrRelistAddress(list, "a");
  // Relisting a dropped b and c, which are both deeper than level 0. The address d is new, so it
  // goes after the tail, and adding it again leaves the count at 2.
  AddOrRelistAddress(list, "d");
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(list.count, 2u);
  AddOrRelistAddress(list, "d");
  EXPECT_EQ(list.tail->text, "d");
  EXPECT_EQ(list.count, 2u);
}

TEST(UrlListEditTest, SubtreesEndAtTheFirstEntryOfTheSameOrASmallerLevel) {
  URLList list;
  Add(list, "a", 0);
  URLEntry* b = Add(list, "b", 1);
  Add(list, "b1", 2);
  Add(list, "b2", 2, kUrlFlagNoSync);
  Add(list, "c", 1);
  Add(list, "c1", 2);

  // Toggling sets b and its subtree to the opposite of b's own state. So b2's earlier NoSync is
  // kept by the first toggle and cleared by the second. The subtree ends at c, which is at b's
  // level.
  ToggleNoSync(*b);
  std::vector<bool> noSync;
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) noSync.push_back(e->flags & kUrlFlagNoSync);
  EXPECT_EQ(noSync, (std::vector<bool>{false, true, true, true, false, false}));
  ToggleNoSync(*b);
  noSync.clear();
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) noSync.push_back(e->flags & kUrlFlagNoSync);
  EXPECT_EQ(noSync, (std::vector<bool>{false, false, false, false, false, false}));
  ToggleNoSync(*list.tail);  // the last entry has no subtree
  EXPECT_TRUE(list.tail->flags & kUrlFlagNoSync);
  // Of the six entries only c1 is marked NoSync, so five are counted.
  EXPECT_EQ(CountSyncedEntries(list), 5u);

  // Removing b takes b1 and b2 with it. Removing the head takes everything, since every other
  // entry is deeper than it. A null entry is also passed, on the emptied list.
  RemoveSubtree(list, b);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "c", "c1"}));
  RemoveSubtree(list, list.head);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  RemoveSubtree(list, nullptr);
}

TEST(UrlListEditTest, EntryOptionsComeFromTheSettings) {
  ConduitConfig config;
  config.linkdepth = 3;
  config.maxsize = 2048;
  config.disallowimages = 0x101;
  config.constraindomain = 0x200;
  URLEntry e;
  e.level = 2;
  // linkdepth is the configured depth plus the entry's level: 3 + 2 = 5. maxsize is copied. The
  // two switches come out as 1 for 0x101 and 0 for 0x200, so not every nonzero value counts.
  SetEntryOptions(e, config);
  EXPECT_EQ(e.linkdepth, 5);
  EXPECT_EQ(e.maxsize, 2048);
  EXPECT_EQ(e.disallowimages, 1);
  EXPECT_EQ(e.constraindomain, 0);
  // With the largest level and the largest int depth, the sum stays at 2147483647 instead of
  // wrapping.
  e.level = 4294967295u;
  config.linkdepth = 2147483647;
  SetEntryOptions(e, config);
  EXPECT_EQ(e.linkdepth, 2147483647);
}

}  // namespace
}  // namespace quon
