#pragma once
// What the "Convert URL" page's trees show for a URL list: one row per entry
// in list order, each under the nearest earlier entry of a smaller level,
// with its text ("<address> (<n>k)" or "<address> (Unknown Size)") and its
// icon; and the list's total in KB.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/channels/UrlList.h"

namespace quon {

// Icons of the trees' image list (an 80 x 16 strip of five 16 x 16 images).
inline constexpr int kUrlIconHotSync = 0;        // "Hotsync\nURL"
inline constexpr int kUrlIconIgnored = 1;        // "Ignore URL"
inline constexpr int kUrlIconCard = 2;           // "Upload to Memorycard"
inline constexpr int kUrlIconCardIgnored = 3;    // "Don't Upload to Memorycard"
inline constexpr int kUrlIconExpandLater = 4;    // "Expand URL later"
inline constexpr int kUrlIconCount = 5;

inline constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

struct UrlTreeRow {
  std::size_t parent = kNoParent;  // index of the parent row; kNoParent under the hidden root
  std::string address;             // the entry's exact bytes
  std::string text;
  int image = 0;
};

int UrlTreeIcon(const URLEntry& entry, bool memoryCardTab);
std::string UrlTreeText(const URLEntry& entry);

// The rows of a list. A level that jumps (2 after 0) hangs under the nearest
// smaller level before it; a level smaller than every earlier one sits at
// the root.
std::vector<UrlTreeRow> PlanUrlTree(const URLList& list, bool memoryCardTab);

// The total of a list for the "Total Size (Kb)" field: totalSize / 1024,
// rounded down.
std::string TotalSizeText(std::uint32_t totalSize);

}  // namespace quon
