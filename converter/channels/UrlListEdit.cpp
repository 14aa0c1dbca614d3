/*
 * Edits a URL list as a tree held in depth-first order. A subtree is found by walking forward from
 * an entry while the level stays greater, so removal and the No Sync toggle touch exactly that
 * run. Relisting builds on URLList_AddUnique and URLList_Remove.
 */
#include "converter/channels/UrlListEdit.h"

#include <algorithm>
#include <limits>

#include "converter/channels/ConduitConfig.h"

namespace quon {

void RemoveSubtree(URLList& list, URLEntry* entry) {
  if (entry == nullptr) return;
  const std::uint32_t level = entry->level;
  // next is read before the removal, because the removal frees the entry.
  URLEntry* next = entry->next;
  URLList_Remove(list, entry);
  while (next != nullptr && next->level > level) {
    URLEntry* after = next->next;
    URLList_Remove(list, next);
    next = after;
  }
}

URLEntry& AddOrRelistAddress(URLList& list, std::string_view address) {
  if (URLEntry* added = URLList_AddUnique(list, list.tail, address)) return *added;
  URLEntry* old = URLList_Find(list, address);
  URLEntry* before = old->prev;
  const std::uint8_t flags = old->flags;
  const std::uint32_t level = old->level;
  RemoveSubtree(list, old);
  // before lies outside the removed subtree, so it survives. Passing it puts the address back at
  // its old place; a null before puts it back at the head.
  URLEntry* entry = URLList_AddUnique(list, before, address);
  entry->flags = flags;
  entry->level = level;
  return *entry;
}

void ToggleNoSync(URLEntry& entry) {
  const bool set = (entry.flags & kUrlFlagNoSync) == 0;
  for (URLEntry* e = &entry; e != nullptr && (e == &entry || e->level > entry.level); e = e->next) {
    if (set) e->flags |= kUrlFlagNoSync;
    else e->flags &= static_cast<std::uint8_t>(~kUrlFlagNoSync);
  }
}

void SetEntryOptions(URLEntry& entry, const ConduitConfig& config) {
  // Summed in 64 bits and clamped: a settings depth of 99 at level 4294967295 gives 4294967394,
  // which becomes 2147483647 instead of overflowing int32.
  const std::int64_t depth = static_cast<std::int64_t>(config.linkdepth) + entry.level;
  entry.linkdepth = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(depth, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  entry.maxsize = config.maxsize;
  entry.disallowimages = config.disallowimages & 0xFF;
  entry.constraindomain = config.constraindomain & 0xFF;
}

std::uint32_t CountSyncedEntries(const URLList& list) {
  std::uint32_t n = 0;
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) {
    if ((e->flags & kUrlFlagNoSync) == 0) ++n;
  }
  return n;
}

}  // namespace quon
