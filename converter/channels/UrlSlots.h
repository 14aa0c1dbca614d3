#pragma once
// Document slot numbers: every entry that link expansion adds gets a slot
// 0..511. The URL is hashed into a start value and a fixed sequence of
// offsets is probed until a slot turns up that no entry of the list holds
// (and, on request, that the handheld accepts).

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/channels/UrlList.h"

namespace quon {

namespace hotsync {
class SyncManager;
}

// The handheld's lower-casing: only 'B'..'Y' change; 'A', 'Z' and every
// other byte stay.
void StrToLower(std::string& text);
std::string StrCopyLower(std::string_view text);

// The start value of a URL, 0..352. Only the first bytes of the URL count,
// so URLs that agree in their first few characters hash alike.
std::uint32_t UrlSlotHash(std::string_view url);

inline constexpr std::size_t kUrlSlotCount = 512;
using UrlSlotSet = std::bitset<kUrlSlotCount>;

// The slots the list's entries hold.
UrlSlotSet HeldUrlSlots(const URLList& list);

// The handheld's answers are cut to this size.
inline constexpr std::size_t kMaxDatabaseInfoAnswer = 64 * 1024;

// Finds a slot for `url` that no entry of `list` holds and stores it in
// `slot`. With `handheld` (else nobody is asked), each free candidate is
// offered to the handheld's database information: by slot, an empty answer
// accepts (0) and an answer equal to the URL accepts (1); otherwise the
// answer's first byte accepts with bit 0 set or bit 1 clear (1). After 512
// tries the last candidate is used although held (0). Returns 1 when the
// handheld's answer showed the slot to belong to this URL, else 0.
std::uint8_t AllocateUrlSlot(hotsync::SyncManager* handheld, std::uint8_t handle, std::string_view url,
                             const URLList& list, bool bySlot, std::int32_t& slot);
// The same with the held slots given (HeldUrlSlots of the list), for a run
// of allocations that keeps them up to date itself.
std::uint8_t AllocateUrlSlot(hotsync::SyncManager* handheld, std::uint8_t handle, std::string_view url,
                             const UrlSlotSet& held, bool bySlot, std::int32_t& slot);

}  // namespace quon
