// Document slot numbers: the hash against a Python reading of its
// definition, the probe sequence, and each rule of the handheld's answer.

#include "converter/channels/UrlSlots.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/RecordingSyncManager.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

// StrCopyLower and StrToLower lower only B through Y: "AZ" stays as it is, "BY" becomes "by", and
// the byte 0xC4 is untouched.
TEST(UrlSlotsTest, LowerCasingLeavesAAndZ) {
  EXPECT_EQ(StrCopyLower("AZ"), "AZ");
  EXPECT_EQ(StrCopyLower("BY"), "by");
  std::string s = "HTTP://Www.ABC.Z/\xC4";
  StrToLower(s);
  EXPECT_EQ(s, "http://www.Abc.Z/\xC4");
}

TEST(UrlSlotsTest, HashValues) {
  // Pinned values: "page1.htm" and "page2.htm" both hash to 187, so they collide. The empty string
  // hashes to 1.
  EXPECT_EQ(UrlSlotHash("abc"), 49u);
  EXPECT_EQ(UrlSlotHash("page1.htm"), 187u);
  EXPECT_EQ(UrlSlotHash("page2.htm"), 187u);
  EXPECT_EQ(UrlSlotHash(""), 1u);
  EXPECT_EQ(UrlSlotHash("a"), 23u);
}

// The test needs python3 on the PATH. It passes when the script's hash for every URL matches
// UrlSlotHash, byte for byte in the output.
TEST(UrlSlotsTest, HashAgreesWithAnIndependentReading) {
  // Signed bytes, the sliding windows and the modulo written out plainly.
  const char* script = R"PY(
import sys
def lower(s): return bytes(c + 32 if 66 <= c <= 89 else c for c in s)
def slot_hash(url):
    p = 4 - ((len(url) + 1) % 4)
    b = b' ' * p + lower(url) + b'\0'
    h = 0
    for i in range(len(b) // 4):
        for j, w in enumerate((1 << 21, 1 << 14, 1 << 7, 1)):
            v = b[i + j] - 256 if b[i + j] > 127 else b[i + j]
            h = (h + v * w) % (1 << 28)
    return ((h * h) % (1 << 32)) // 12201611
for line in sys.stdin.buffer.read().split(b'\n')[:-1]:
    print(slot_hash(bytes.fromhex(line.decode())))
)PY";
  // Bytes above 127 exercise the signed-byte reading. The 1000-byte string drives the sum through
  // the 2^28 modulo many times.
  std::vector<std::string> urls = {"abc", "", "a", "http://www.example.com/index.html", "HTTP://A/\xE9\xFF\x80",
                                   std::string(1000, 'Q'), "ab\x01\x7F"};
  // Lengths 0 to 39 cover every padding remainder. Each of these URLs repeats a different high
  // byte.
  for (int i = 0; i < 40; ++i) urls.push_back("http://h/" + std::string(i, static_cast<char>(0xC0 + i)));
  testing::TempFolder folder;
  std::string input;
  for (const auto& u : urls) {
    // Hex lets NUL, 0x01 and high bytes pass through the text pipe. The script drops the empty
    // piece after the final newline.
    for (const unsigned char c : u) {
      static constexpr char kHex[] = "0123456789abcdef";
      input += kHex[c >> 4];
      input += kHex[c & 15];
    }
    input += '\n';
  }
  testing::WriteFileBytes(folder / "script.py", {script, script + std::string_view(script).size()});
  testing::WriteFileBytes(folder / "urls.txt", {input.begin(), input.end()});
  const std::string out = testing::RunCommand("python3 '" + (folder / "script.py").string() + "' < '" +
                                              (folder / "urls.txt").string() + "'");
  std::string expected;
  for (const auto& u : urls) expected += std::to_string(UrlSlotHash(u)) + "\n";
  EXPECT_EQ(out, expected);
}

// Adds an entry named after the slot and marks it as holding that slot, so later allocations see
// the slot as taken.
URLEntry* Holding(URLList& list, std::int32_t slot) {
  URLEntry* e = URLList_AddUnique(list, list.tail, "holder" + std::to_string(slot));
  e->slot = slot;
  return e;
}

TEST(UrlSlotsTest, ProbeSequence) {
  auto list = URLList_New();
  std::int32_t slot = -1;
  std::vector<std::int32_t> candidates;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(AllocateUrlSlot(nullptr, 0, "abc", *list, false, slot), 0);
    candidates.push_back(slot);
    Holding(*list, slot);
  }
  // These candidates sit 3, 6, 12, 24 and 48 above the hash of 49 pinned for "abc".
  EXPECT_EQ(candidates, (std::vector<std::int32_t>{52, 55, 61, 73, 97}));

  // With every probed slot taken, the first candidate comes round again.
  auto full = URLList_New();
  std::set<std::int32_t> probed;
  // Each result is held before the next call, so every call must return a slot not yet probed.
  for (int i = 0; i < 511; ++i) {
    AllocateUrlSlot(nullptr, 0, "abc", *full, false, slot);
    probed.insert(slot);
    Holding(*full, slot);
  }
  EXPECT_EQ(probed.size(), 511u);  // 511 distinct slots, all but hash + 0
  EXPECT_FALSE(probed.contains(49));
  // Once every candidate is held, the call still returns 0 and hands back the first candidate.
  EXPECT_EQ(AllocateUrlSlot(nullptr, 0, "abc", *full, false, slot), 0);
  EXPECT_EQ(slot, 52);
}

TEST(UrlSlotsTest, ARunOfAllocationsKeepingItsOwnSlotsGivesTheListsSlots) {
  // As link expansion adds a document's links: each new entry joins the
  // list holding slot 0, then gets its own. Many alike URLs collide.
  auto list = URLList_New();
  // Slot 52 is the first candidate for "abc", so collisions start right away.
  Holding(*list, 3);
  Holding(*list, 52);
  UrlSlotSet slots = HeldUrlSlots(*list);
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE(i);
    const std::string url = i % 3 == 0 ? "abc" : "http://h/page" + std::to_string(i);
    URLEntry* e = URLList_AddUnique(*list, list->tail, url + "#" + std::to_string(i));
    e->slot = 0;
    std::int32_t fromList = -1, fromRun = -1;
    AllocateUrlSlot(nullptr, 0, e->text, *list, false, fromList);
    // Mirrors the new entry, which sits in the list with slot 0. Without it the set would disagree
    // with the list.
    slots.set(0);
    AllocateUrlSlot(nullptr, 0, e->text, slots, false, fromRun);
    EXPECT_EQ(fromRun, fromList);
    // Both records take the slot before the next iteration, so later URLs collide with it.
    e->slot = fromList;
    slots.set(static_cast<std::size_t>(fromRun));
  }
}

TEST(UrlSlotsTest, HandheldAnswerRules) {
  const std::string url = "abc";
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    bool bySlot;
    Bytes answerFor52;
    std::uint8_t result;
    std::int32_t slot;
  };
  const Case cases[] = {
      {"by slot, empty", true, {}, 0, 52},
      {"by slot, same URL", true, {'a', 'b', 'c', 0, 'x'}, 1, 52},
      {"by slot, same URL without NUL", true, {'a', 'b', 'c'}, 1, 52},
      {"by slot, other URL", true, {'a', 'b', 'd', 0}, 0, 55},
      {"by slot, longer URL", true, {'a', 'b', 'c', 'd'}, 0, 55},
      {"first byte, bit 0", false, {0x03}, 1, 52},
      {"first byte, bit 1 clear", false, {0x04}, 1, 52},
      {"first byte, bit 1 set", false, {0x02}, 0, 52},
      {"empty answer", false, {}, 1, 52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh handheld and list per case keeps the recorded calls starting empty.
    testing::RecordingSyncManager handheld;
    auto list = URLList_New();
    // By slot, the answer for candidate 52 sits under type 53; otherwise every question uses type
    // 0.
    handheld.databaseInfo[c.bySlot ? 53 : 0] = c.answerFor52;
    std::int32_t slot = -1;
    if (std::string(c.name) == "first byte, bit 1 set") {
      // Not by slot, the question is always about index 0, so a refusal
      // holds for every candidate and the search runs out.
      EXPECT_EQ(AllocateUrlSlot(&handheld, 4, url, *list, false, slot), 0);
      // Each question about index 0 gets the same refusal, so the test expects 512 recorded calls.
      EXPECT_EQ(handheld.calls.size(), 512u);
      EXPECT_EQ(slot, 52);
      continue;
    }
    // By slot, a stored URL that matches up to its NUL (or its end) gives 1. A different or longer
    // URL moves on to 55. Otherwise only a first byte with bit 1 set and bit 0 clear refuses.
    EXPECT_EQ(AllocateUrlSlot(&handheld, 4, url, *list, c.bySlot, slot), c.result);
    EXPECT_EQ(slot, c.slot);
    ASSERT_FALSE(handheld.calls.empty());
    // The first question goes to handle 4 and asks about type 53 by slot, or type 0 otherwise.
    EXPECT_EQ(handheld.calls[0].kind, testing::RecordingSyncManager::Kind::DatabaseInfo);
    EXPECT_EQ(handheld.calls[0].handle, 4);
    EXPECT_EQ(handheld.calls[0].type, c.bySlot ? 53u : 0u);
  }
}

}  // namespace
}  // namespace quon
