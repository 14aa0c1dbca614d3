/*
 * Each entry is owned by the `entries` map, keyed by a view of the entry's own text, while
 * prev/next give the order. Every add and remove updates the map, the links, `count` and
 * `textBytes` together, so they always agree. The destructor clears through the same removal path.
 */
#include "converter/channels/UrlList.h"

#include <cassert>
#include <limits>

namespace quon {

URLList::~URLList() { URLList_Clear(*this); }

std::unique_ptr<URLList> URLList_New() { return std::make_unique<URLList>(); }

URLEntry* URLList_AddUnique(URLList& list, URLEntry* after, std::string_view text) {
  if (list.entries.contains(text)) return nullptr;
  auto owned = std::make_unique<URLEntry>();
  URLEntry* entry = owned.get();
  entry->text.assign(text);
  entry->textLength = static_cast<std::uint32_t>(text.size() + 1);
  // The key is a view into entry->text, taken after the text is assigned. The entry lives on the
  // heap and never moves when the map rehashes, so the view stays valid.
  list.entries.emplace(std::string_view(entry->text), std::move(owned));
  list.textBytes += entry->textLength;
  ++list.count;

  if (after != nullptr) {
    entry->prev = after;
    entry->next = after->next;
    if (after->next != nullptr) after->next->prev = entry;
    else list.tail = entry;
    after->next = entry;
  } else {
    entry->next = list.head;
    if (list.head != nullptr) list.head->prev = entry;
    else list.tail = entry;
    list.head = entry;
  }
  return entry;
}

void URLList_Remove(URLList& list, URLEntry* entry) {
  assert(entry != nullptr);
  if (entry->prev != nullptr) entry->prev->next = entry->next;
  else list.head = entry->next;
  if (entry->next != nullptr) entry->next->prev = entry->prev;
  else list.tail = entry->prev;
  list.textBytes -= entry->textLength;
  --list.count;
  // The erase comes last because it frees the entry; after it, neither entry->text nor its links
  // may be touched.
  const std::size_t erased = list.entries.erase(std::string_view(entry->text));
  assert(erased == 1);
  (void)erased;
}

URLEntry* URLList_Find(const URLList& list, std::string_view text) {
  const auto it = list.entries.find(text);
  return it == list.entries.end() ? nullptr : it->second.get();
}

void URLList_UpdateTotalSize(URLList& list) {
  std::uint64_t total = 0;
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) {
    if ((e->flags & kUrlFlagNoSync) == 0) total += e->size;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Summed in 64 bits, then saturated: sizes adding up to 5000000000 give 4294967295 rather than
  // the wrapped 705032704.
  list.totalSize = static_cast<std::uint32_t>(total < kMax ? total : kMax);
}

void URLList_Clear(URLList& list) {
  while (list.tail != nullptr) URLList_Remove(list, list.tail);
}

void URLList_Delete(std::unique_ptr<URLList> list) { list.reset(); }

}  // namespace quon
