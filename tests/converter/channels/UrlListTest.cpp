// URL lists: insertion order and uniqueness, removal, totals, and the list
// files (exact bytes, round trips, and lines the writer never produces).

#include "converter/channels/UrlList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "converter/channels/UrlListFile.h"
#include "tests/support/KilledWrite.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

// Collects the texts from head to tail. On every call it also walks from tail to head, checks that
// both walks agree, and checks the count.
std::vector<std::string> Texts(const URLList& list) {
  std::vector<std::string> texts;
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) texts.push_back(e->text);
  // The backward links agree with the forward ones.
  std::vector<std::string> backwards;
  for (const URLEntry* e = list.tail; e != nullptr; e = e->prev) backwards.insert(backwards.begin(), e->text);
  EXPECT_EQ(texts, backwards);
  EXPECT_EQ(texts.size(), list.count);
  return texts;
}

TEST(UrlListTest, InsertionHeadTailAndUniqueness) {
  auto list = URLList_New();
  EXPECT_EQ(list->head, nullptr);
  // Into an empty list, the first entry becomes both head and tail.
  URLEntry* b = URLList_AddUnique(*list, nullptr, "http://b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(list->head, b);
  EXPECT_EQ(list->tail, b);
  URLEntry* a = URLList_AddUnique(*list, nullptr, "http://a");  // no `after`: the new head
  URLEntry* d = URLList_AddUnique(*list, b, "http://d");        // after the tail: the new tail
  URLEntry* c = URLList_AddUnique(*list, b, "http://c");        // in the middle
  ASSERT_TRUE(a && c && d);
  EXPECT_EQ(Texts(*list), (std::vector<std::string>{"http://a", "http://b", "http://c", "http://d"}));
  EXPECT_EQ(list->tail, d);
  // Each of the four eight-character addresses counts 9 bytes, which matches its textLength of
  // length plus one.
  EXPECT_EQ(list->textBytes, 4u * 9u);

  // Exact duplicates are refused; another case is another address.
  EXPECT_EQ(URLList_AddUnique(*list, nullptr, "http://c"), nullptr);
  EXPECT_EQ(list->count, 4u);
  URLEntry* upper = URLList_AddUnique(*list, d, "http://C");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(URLList_Find(*list, "http://C"), upper);
  EXPECT_EQ(URLList_Find(*list, "http://c"), c);
  EXPECT_EQ(URLList_Find(*list, "http://x"), nullptr);

  // A new entry is all zero but its text.
  EXPECT_EQ(c->flags, 0);
  EXPECT_EQ(c->level, 0u);
  EXPECT_EQ(c->size, 0u);
  EXPECT_EQ(c->slot, 0);
  EXPECT_EQ(c->textLength, 9u);

  // Removing the head (a), the tail (upper) and a middle entry (c) relinks the list around them,
  // so b and d remain and are the new head and tail.
  URLList_Remove(*list, a);
  URLList_Remove(*list, upper);
  URLList_Remove(*list, c);
  EXPECT_EQ(Texts(*list), (std::vector<std::string>{"http://b", "http://d"}));
  EXPECT_EQ(list->head, b);
  EXPECT_EQ(list->tail, d);
  URLList_Remove(*list, b);
  URLList_Remove(*list, d);
  // Once the last entry is gone, head and tail are null and both textBytes and count are back to
  // 0.
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
  EXPECT_EQ(list->textBytes, 0u);
  EXPECT_EQ(list->count, 0u);
  // A removed address can come back.
  EXPECT_NE(URLList_AddUnique(*list, nullptr, "http://a"), nullptr);
  // Clear empties the list it is given; Delete takes the list by move.
  URLList_Clear(*list);
  EXPECT_EQ(list->count, 0u);
  URLList_Delete(std::move(list));
}

// totalSize changes only in URLList_UpdateTotalSize. Setting sizes or removing an entry leaves it
// as it was.
TEST(UrlListTest, TotalSizeOnlyAtRecount) {
  auto list = URLList_New();
  URLEntry* a = URLList_AddUnique(*list, nullptr, "a");
  URLEntry* b = URLList_AddUnique(*list, a, "b");
  URLEntry* c = URLList_AddUnique(*list, b, "c");
  a->size = 1000;
  b->size = 20;
  c->size = 3;
  b->flags = kUrlFlagNoSync;
  EXPECT_EQ(list->totalSize, 0u);
  // Entries a and c count (1000 + 3 = 1003); b is left out because of its NoSync flag.
  URLList_UpdateTotalSize(*list);
  EXPECT_EQ(list->totalSize, 1003u);
  URLList_Remove(*list, a);
  EXPECT_EQ(list->totalSize, 1003u);
  // After a is removed, the recount gives only c's 3, since b is still NoSync.
  URLList_UpdateTotalSize(*list);
  EXPECT_EQ(list->totalSize, 3u);
  // Sizes near the top of 32 bits saturate instead of wrapping to a small total.
  b->flags = 0;
  // 0xFFFFFFF0 + 0x20 + 3 goes past 2^32, so the total stops at 0xFFFFFFFF.
  b->size = 0xFFFFFFF0u;
  c->size = 0x20;
  URLList_UpdateTotalSize(*list);
  EXPECT_EQ(list->totalSize, 0xFFFFFFFFu);
}

// --- List files ---

URLEntry* Add(URLList& list, const char* text, std::uint8_t flags, std::uint32_t level, std::uint32_t size,
              std::int32_t depth = 0, std::int32_t maxsize = 0, std::int32_t disallow = 0, std::int32_t constrain = 0) {
  // Appends at the tail and sets every field the list file stores, the four options included.
  URLEntry* e = URLList_AddUnique(list, list.tail, text);
  e->flags = flags;
  e->level = level;
  e->size = size;
  e->linkdepth = depth;
  e->maxsize = maxsize;
  e->disallowimages = disallow;
  e->constraindomain = constrain;
  return e;
}

TEST(UrlListFileTest, GoldenBytes) {
  auto list = URLList_New();
  // Formats as the letters H and E, then the block 03 01024 0 1, then level and size. In the block
  // the depth takes two digits, maxsize five, and each switch one.
  Add(*list, "http://a/b", kUrlFlagLinkAdded | kUrlFlagExpand, 1, 2048, 3, 1024, 0, 1);
  URLEntry* plain = Add(*list, "http://a/c", kUrlFlagAwaitingSettings | kUrlFlagAddedByQueue, 0, 0);
  Add(*list, "http://a/d", kUrlFlagNoSync, 2, 123456);
  // Options beyond the block's widths are clamped, so it keeps nine digits.
  Add(*list, "http://a/e", kUrlFlagLinkAdded | kUrlFlagNoSync | kUrlFlagExpand, 3, 0, 120, 200000, 12, 9);
  // slot and modifiedTime are set, but the formatted line has no place for either.
  plain->slot = 77;
  plain->modifiedTime = 5;

  // The first entry's line is the address, the flag letters with the E block, the level and the
  // size.
  EXPECT_EQ(URLList_FormatEntry(*list->head), "http://a/b HE030102401 1 2048");
  EXPECT_EQ(URLList_FormatEntry(*plain), "http://a/c - 0 0");  // queue-only bits alone: "-"
  const auto text = URLList_Serialize(*list);
  ASSERT_TRUE(text.has_value());
  // The serialized text must match the fixture byte for byte, and cmp then compares the written
  // file with the same fixture.
  const auto golden = testing::ReadFileBytes(QUON_SOURCE_DIR "/tests/converter/channels/fixtures/golden_list.dat");
  EXPECT_EQ(*text, std::string(golden.begin(), golden.end()));

  testing::TempFolder folder;
  ASSERT_EQ(URLList_Write(*list, folder / "qvconduit.dat"), 0);
  testing::RunCommand("cmp '" + (folder / "qvconduit.dat").string() + "' '" QUON_SOURCE_DIR
                      "/tests/converter/channels/fixtures/golden_list.dat'");

  // An empty list: no text, and an empty file.
  auto empty = URLList_New();
  // An empty list serializes to no value at all. Writing it still succeeds and leaves an empty
  // file, which reads back as zero entries.
  EXPECT_FALSE(URLList_Serialize(*empty).has_value());
  ASSERT_EQ(URLList_Write(*empty, folder / "qvconduit.dat"), 0);
  EXPECT_TRUE(testing::ReadFileBytes(folder / "qvconduit.dat").empty());
  EXPECT_EQ(URLList_Read(*empty, folder / "qvconduit.dat"), 0);
  EXPECT_EQ(empty->count, 0u);
}

TEST(UrlListFileTest, AKilledSaveLeavesNothingAfterTheNextSave) {
  auto list = URLList_New();
  Add(*list, "http://a/b", kUrlFlagExpand, 0, 2048, 3, 1024, 0, 1);
  testing::TempFolder folder;
  // The write runs under ExpectKilledWritesLeaveNothing; afterwards the folder must hold the list
  // file alone.
  testing::ExpectKilledWritesLeaveNothing(folder.path(), [&] {
    ASSERT_EQ(URLList_Write(*list, folder / "qvconduit.dat"), 0);
  });
  EXPECT_EQ(testing::ListFolder(folder.path()), (std::set<std::string>{"qvconduit.dat"}));
}

TEST(UrlListFileTest, RoundTrip) {
  auto list = URLList_New();
  // Flag values 0 to 7 cover every mix of H (1), N (2) and E (4), and each is written with size 0
  // and with size 123456. Odd entries carry the largest options and even ones zeros, while levels
  // cycle from 0 to 3.
  const std::uint8_t flagSets[] = {0, 1, 2, 3, 4, 5, 6, 7};
  int n = 0;
  for (const std::uint8_t flags : flagSets) {
    for (const std::uint32_t size : {0u, 123456u}) {
      const bool high = (n % 2) != 0;
      Add(*list, ("http://h/" + std::to_string(n)).c_str(), flags, static_cast<std::uint32_t>(n % 4), size,
          high ? 99 : 0, high ? 99999 : 0, high ? 9 : 0, high ? 9 : 0);
      // slot and modifiedTime are set nonzero, so reading them back as 0 shows the file does not
      // carry them.
      list->tail->slot = -1;
      list->tail->modifiedTime = 9;
      ++n;
    }
  }
  testing::TempFolder folder;
  const auto file = folder / "list.dat";
  ASSERT_EQ(URLList_Write(*list, file), 0);
  auto back = URLList_New();
  ASSERT_EQ(URLList_Read(*back, file), 0);
  ASSERT_EQ(back->count, list->count);
  for (const URLEntry *a = list->head, *b = back->head; a != nullptr; a = a->next, b = b->next) {
    SCOPED_TRACE(a->text);
    EXPECT_EQ(b->text, a->text);
    EXPECT_EQ(b->flags, a->flags);
    EXPECT_EQ(b->level, a->level);
    EXPECT_EQ(b->size, a->size);
    // Options come back only for entries flagged E, and the rest read as 0. slot and modifiedTime
    // also read as 0.
    const bool e = (a->flags & kUrlFlagExpand) != 0;
    EXPECT_EQ(b->linkdepth, e ? a->linkdepth : 0);
    EXPECT_EQ(b->maxsize, e ? a->maxsize : 0);
    EXPECT_EQ(b->disallowimages, e ? a->disallowimages : 0);
    EXPECT_EQ(b->constraindomain, e ? a->constraindomain : 0);
    EXPECT_EQ(b->slot, 0);
    EXPECT_EQ(b->modifiedTime, 0);
    EXPECT_EQ(b->textLength, a->textLength);
  }
  // Reading appends.
  auto twice = URLList_New();
  // A list that already has an entry keeps it first and gets the file's entries after it.
  URLList_AddUnique(*twice, nullptr, "http://first");
  ASSERT_EQ(URLList_Read(*twice, file), 0);
  EXPECT_EQ(twice->head->text, "http://first");
  EXPECT_EQ(twice->count, list->count + 1);
}

TEST(UrlListFileTest, MalformedLinesNeverFail) {
  using namespace std::string_literals;
  // Each case holds the raw file bytes and the entries URLList_ReadText must produce, in order.
  // Its return value must equal their number.
  struct Case {
    const char* name;
    std::string bytes;
    // address, flags, level, size, depth, maxsize, disallow, constrain of each entry added
    std::vector<std::tuple<std::string, int, std::uint32_t, std::uint32_t, int, int, int, int>> entries;
  };
  // Flags count as H=1, N=2 and E=4. The E block is read in fixed widths of 2, 5, 1 and 1 digits,
  // so in E12a4567890 the maxsize part a4567 reads as 0 while 8 and 9 land in the switches. A
  // short block leaves the rest at 0, and a leading dash clears every letter. The last line
  // without an LF, a repeated address, an empty address and any fields past the fourth are
  // dropped.
  const std::vector<Case> cases = {
      {"no LF at the end", "a - 1 2\nb - 3 4", {{"a", 0, 1, 2, 0, 0, 0, 0}}},
      {"duplicate address", "a H 1 2\na N 3 4\n", {{"a", 1, 1, 2, 0, 0, 0, 0}}},
      {"one field", "a\n", {{"a", 0, 0, 0, 0, 0, 0, 0}}},
      {"two fields", "a N\n", {{"a", 2, 0, 0, 0, 0, 0, 0}}},
      {"three fields", "a N 7\n", {{"a", 2, 7, 0, 0, 0, 0, 0}}},
      {"extra fields", "a - 1 2 3 4\n", {{"a", 0, 1, 2, 0, 0, 0, 0}}},
      {"short E block", "a E12 1 2\n", {{"a", 4, 1, 2, 12, 0, 0, 0}}},
      {"E block with a letter", "a E12a4567890 0 0\n", {{"a", 4, 0, 0, 12, 0, 8, 9}}},
      {"negative E block", "a E-10102401 0 0\n", {{"a", 4, 0, 0, 0, 1024, 0, 1}}},
      {"E block then more letters", "a E030102401HN 0 0\n", {{"a", 7, 0, 0, 3, 1024, 0, 1}}},
      {"unknown letters", "a xHyz 0 0\n", {{"a", 1, 0, 0, 0, 0, 0, 0}}},
      {"leading dash wins", "a -HNE 0 0\n", {{"a", 0, 0, 0, 0, 0, 0, 0}}},
      {"CRLF", "a H 1 2\r\nb - 0 9\r\n", {{"a", 1, 1, 2, 0, 0, 0, 0}, {"b", 0, 0, 9, 0, 0, 0, 0}}},
      {"CRLF after the address only", "a\r\n", {{"a", 0, 0, 0, 0, 0, 0, 0}}},
      {"numbers out of range", "a - 4294967295 99999999999999999999\nb - -1 4294967296\n",
       {{"a", 0, 4294967295u, 0xFFFFFFFFu, 0, 0, 0, 0}, {"b", 0, 4294967295u, 0, 0, 0, 0, 0}}},
      {"empty line and empty address", "\n - 1 2\nb - 0 0\n", {{"b", 0, 0, 0, 0, 0, 0, 0}}},
      {"binary bytes", "a\0b - 1 1\n\xff\xfe - 2 2\n"s,
       {{std::string("a\0b", 3), 0, 1, 1, 0, 0, 0, 0}, {"\xff\xfe", 0, 2, 2, 0, 0, 0, 0}}},
      {"not numbers", "a - x y\n", {{"a", 0, 0, 0, 0, 0, 0, 0}}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = URLList_New();
    // Each case starts from a new list; after the checks, no further entry may follow.
    EXPECT_EQ(URLList_ReadText(*list, c.bytes), c.entries.size());
    const URLEntry* e = list->head;
    for (const auto& [text, flags, level, size, depth, maxsize, disallow, constrain] : c.entries) {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->text, text);
      EXPECT_EQ(e->flags, flags);
      EXPECT_EQ(e->level, level);
      EXPECT_EQ(e->size, size);
      EXPECT_EQ(e->linkdepth, depth);
      EXPECT_EQ(e->maxsize, maxsize);
      EXPECT_EQ(e->disallowimages, disallow);
      EXPECT_EQ(e->constraindomain, constrain);
      e = e->next;
    }
    EXPECT_EQ(e, nullptr);
  }
}

TEST(UrlListFileTest, AddressesWithBlanksOrControlBytesAreNeverWrittenRaw) {
  auto list = URLList_New();
  // Blank, CR, LF and DEL are written as %20, %0D, %0A and %7F. Reading keeps the escaped form
  // rather than turning it back.
  Add(*list, "http://a/b c\r\nd\x7f", 0, 0, 0);
  EXPECT_EQ(URLList_FormatEntry(*list->head), "http://a/b%20c%0D%0Ad%7F - 0 0");
  auto back = URLList_New();
  URLList_ReadText(*back, *URLList_Serialize(*list));
  ASSERT_EQ(back->count, 1u);
  EXPECT_EQ(back->head->text, "http://a/b%20c%0D%0Ad%7F");
}

// A missing file reads as success and adds nothing. A folder in the file's place makes both read
// and write return nonzero.
TEST(UrlListFileTest, FilesThatCannotBeReadOrWritten) {
  testing::TempFolder folder;
  auto list = URLList_New();
  // A missing file is an empty list.
  EXPECT_EQ(URLList_Read(*list, folder / "missing.dat"), 0);
  // A folder in the file's place is an error that adds nothing.
  std::filesystem::create_directory(folder / "dir.dat");
  EXPECT_NE(URLList_Read(*list, folder / "dir.dat"), 0);
  EXPECT_NE(URLList_Write(*list, folder / "dir.dat"), 0);
  EXPECT_EQ(list->count, 0u);

  // A failed write keeps the old file.
  Add(*list, "http://new", 0, 0, 0);
  const auto file = folder / "qvconduit.dat";
  testing::WriteFileBytes(file, {'o', 'l', 'd', '\n'});
  // Writing into a folder that does not exist returns nonzero, and the other file in the folder
  // keeps its bytes.
  EXPECT_NE(URLList_Write(*list, folder / "missing" / "qvconduit.dat"), 0);
  EXPECT_EQ(testing::ReadFileBytes(file), (std::vector<std::uint8_t>{'o', 'l', 'd', '\n'}));
}

}  // namespace
}  // namespace quon
