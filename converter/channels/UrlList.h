#pragma once
// The per-user lists of web addresses of the "Convert URL" page (the HotSync
// list and the memory-card list). A URLList is a doubly linked list of
// URLEntry records in the depth-first order of the tree that link expansion
// builds: an entry's subtree is the run of entries after it with a greater
// level. No two entries have the same text (exact, case-sensitive).
//
// A list has no lock of its own: while a download queue runs, the queue's
// threads change it under the queue's lock and the page leaves it alone.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quon {

// URLEntry flags.
inline constexpr std::uint8_t kUrlFlagLinkAdded = 0x01;  // H: added by link expansion
inline constexpr std::uint8_t kUrlFlagNoSync = 0x02;     // N: switched off with "Sync / No Sync"
inline constexpr std::uint8_t kUrlFlagExpand = 0x04;     // E: expand this entry's links
// Only while a download queue runs (never stored in a list file):
inline constexpr std::uint8_t kUrlFlagAwaitingSettings = 0x08;  // link not yet given its settings
inline constexpr std::uint8_t kUrlFlagAddedByQueue = 0x10;      // added by the running queue
// The bits a list file carries.
inline constexpr std::uint8_t kUrlFileFlags = 0x07;

struct URLEntry {
  std::string text;              // the address (bytes, never decoded)
  std::uint32_t textLength = 0;  // text length + 1 (the NUL of the stored form)
  URLEntry* prev = nullptr;
  URLEntry* next = nullptr;
  std::uint8_t flags = 0;
  std::uint32_t level = 0;       // 0 for the user's own entries, parent's level + 1 for links
  std::int32_t linkdepth = 0;    // absolute: level + "Link Follow Depth"
  std::int32_t maxsize = 0;      // KB, 0 = no limit
  std::int32_t disallowimages = 0;
  std::int32_t constraindomain = 0;
  std::int32_t modifiedTime = 0;
  std::uint32_t size = 0;        // bytes of converted content, 0 = unknown
  std::int32_t slot = 0;         // document slot 0..511, or -1
};

struct URLList {
  URLList() = default;
  ~URLList();
  URLList(const URLList&) = delete;
  URLList& operator=(const URLList&) = delete;

  URLEntry* head = nullptr;
  URLEntry* tail = nullptr;
  std::uint32_t textBytes = 0;  // sum of textLength
  std::uint32_t totalSize = 0;  // sum of size without N, as of the last URLList_UpdateTotalSize
  std::uint32_t count = 0;

  // Owns the entries; keyed by a view of each entry's own text.
  std::unordered_map<std::string_view, std::unique_ptr<URLEntry>> entries;
};

// A new, empty list.
std::unique_ptr<URLList> URLList_New();

// Inserts a new entry for `text` after `after` (which must belong to the
// list), or at the head when `after` is null. Null, with the list unchanged,
// when an entry with an equal text exists. The new entry has every field 0.
URLEntry* URLList_AddUnique(URLList& list, URLEntry* after, std::string_view text);

// Unlinks and frees `entry`, which must belong to the list. totalSize stays.
void URLList_Remove(URLList& list, URLEntry* entry);

// The entry whose text equals `text`, or null.
URLEntry* URLList_Find(const URLList& list, std::string_view text);

// Recomputes totalSize: the sizes of the entries without N (saturating at
// 0xFFFFFFFF rather than wrapping).
void URLList_UpdateTotalSize(URLList& list);

// Removes every entry (totalSize stays, as with URLList_Remove).
void URLList_Clear(URLList& list);

void URLList_Delete(std::unique_ptr<URLList> list);

}  // namespace quon
