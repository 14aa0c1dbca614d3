#pragma once
// The "Convert URL" page's edits of a URL list. An entry's subtree is the run
// of entries after it with a greater level (levels compared unsigned).

#include <cstdint>
#include <string_view>

#include "converter/channels/UrlList.h"

namespace quon {

struct ConduitConfig;

// Removes the entry and its subtree; null does nothing.
void RemoveSubtree(URLList& list, URLEntry* entry);

// Lists an address at the end of the list. An address already listed keeps
// its place (after the entry before it, or at the head), its flags and its
// level, loses its subtree, and starts again with size, options and slot 0.
URLEntry& AddOrRelistAddress(URLList& list, std::string_view address);

// "Sync / No Sync": sets N on the entry and its subtree when the entry has
// no N, else clears it on all of them.
void ToggleNoSync(URLEntry& entry);

// The expansion options an entry gets from the settings when it is added:
// link depth = the settings' depth + the entry's level (an absolute depth),
// the size limit, and the low byte of each switch.
void SetEntryOptions(URLEntry& entry, const ConduitConfig& config);

// Entries without N: the ones a card transfer fetches.
std::uint32_t CountSyncedEntries(const URLList& list);

}  // namespace quon
