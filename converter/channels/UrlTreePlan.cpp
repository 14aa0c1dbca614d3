/*
 * Turns a URL list into tree rows with icons and labels, plus a KB total, for the page's two
 * trees.
 */
#include "converter/channels/UrlTreePlan.h"

#include <utility>

namespace quon {

int UrlTreeIcon(const URLEntry& entry, bool memoryCardTab) {
  // No Sync wins over every other flag; on the card tab the expand flag is not shown.
  if (entry.flags & kUrlFlagNoSync) return memoryCardTab ? kUrlIconCardIgnored : kUrlIconIgnored;
  if (memoryCardTab) return kUrlIconCard;
  return (entry.flags & kUrlFlagExpand) ? kUrlIconExpandLater : kUrlIconHotSync;
}

std::string UrlTreeText(const URLEntry& entry) {
  if (entry.flags & kUrlFlagExpand) return entry.text + " (Unknown Size)";
  // Adding 512 rounds to the nearest KB: 1535 bytes show 1k, 1536 show 2k.
  const std::uint64_t kilobytes = (static_cast<std::uint64_t>(entry.size) + 512) >> 10;
  return entry.text + " (" + std::to_string(kilobytes) + "k)";
}

std::vector<UrlTreeRow> PlanUrlTree(const URLList& list, bool memoryCardTab) {
  std::vector<UrlTreeRow> rows;
  rows.reserve(list.count);
  // (level, row) of the open ancestors, deepest last.
  std::vector<std::pair<std::uint32_t, std::size_t>> open;
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) {
    while (!open.empty() && open.back().first >= e->level) open.pop_back();
    // Levels 0, 2, 1 give parents none, 0, 0: the level-1 entry pops the open level-2 one.
    rows.push_back({open.empty() ? kNoParent : open.back().second, e->text, UrlTreeText(*e),
                    UrlTreeIcon(*e, memoryCardTab)});
    open.emplace_back(e->level, rows.size() - 1);
  }
  return rows;
}

// Rounds down, unlike the rows, so a total of 1536 bytes shows 1 while that row reads 2k.
std::string TotalSizeText(std::uint32_t totalSize) { return std::to_string(totalSize >> 10); }

}  // namespace quon
