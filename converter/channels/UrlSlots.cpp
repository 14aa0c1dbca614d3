/*
 * Assigns document slots 0..511 to URLs: UrlSlotHash gives a start value, AllocateUrlSlot probes
 * the start plus a growing offset against the slots the list already holds, and AskHandheld lets a
 * connected handheld refuse a free candidate.
 */
#include "converter/channels/UrlSlots.h"

#include <algorithm>
#include <bitset>
#include <vector>

#include "platform/hotsync/SyncManager.h"
#include "platform/text/AsciiCase.h"

namespace quon {
namespace {

constexpr std::uint32_t kSlotCount = kUrlSlotCount;
constexpr int kMaxTries = 512;

// 1 or 0 when the handheld accepts the candidate, -1 when it refuses it.
int AskHandheld(hotsync::SyncManager& handheld, std::uint8_t handle, std::string_view url, bool bySlot,
                std::uint32_t candidate) {
  std::vector<std::uint8_t> answer;
  // A failing call leaves the answer empty, which accepts.
  handheld.ReadDatabaseInfo(handle, static_cast<std::uint16_t>(bySlot ? candidate + 1 : 0), answer);
  if (answer.size() > kMaxDatabaseInfoAnswer) answer.resize(kMaxDatabaseInfoAnswer);
  if (bySlot) {
    const auto nul = std::find(answer.begin(), answer.end(), 0);
    const std::string_view text(reinterpret_cast<const char*>(answer.data()),
                                static_cast<std::size_t>(nul - answer.begin()));
    if (text.empty()) return 0;
    return text == url ? 1 : -1;
  }
  const std::uint8_t first = answer.empty() ? 0 : answer[0];
  // Without slot lookup the first byte's flags decide; an empty answer reads as 0, whose clear bit
  // 1 accepts.
  if ((first & 0x01) != 0 || (first & 0x02) == 0) return 1;
  return -1;
}

}  // namespace

void StrToLower(std::string& text) {
  for (char& c : text) {
    // Only bytes other than 'A' and 'Z' go through LowerAscii, so "ABYZ" becomes "AbyZ".
    if (c != 'A' && c != 'Z') c = LowerAscii(c);
  }
}

std::string StrCopyLower(std::string_view text) {
  std::string copy(text);
  StrToLower(copy);
  return copy;
}

std::uint32_t UrlSlotHash(std::string_view url) {
  const std::size_t n = url.size();
  // pad is 1..4 spaces, making pad + n + 1 (the NUL) a multiple of 4: for n = 3, (3 + 1) % 4 = 0
  // gives pad 4 and an 8-byte buffer.
  const std::size_t pad = 4 - ((n + 1) % 4);
  std::string buffer(pad, ' ');
  buffer += StrCopyLower(url);
  buffer += '\0';
  static constexpr std::uint32_t kWeights[4] = {1u << 21, 1u << 14, 1u << 7, 1u};
  std::uint32_t h = 0;
  // Windows start at byte i, not 4 * i, so an 8-byte buffer reads only bytes 0..4: four spaces and
  // the URL's first character.
  for (std::size_t i = 0; i < buffer.size() / 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      // Bytes count as signed; unsigned wraparound then masking is the
      // mathematical modulo 2^28 for negative terms too.
      const auto term = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(buffer[i + j])));
      h = (h + term * kWeights[j]) & 0x0FFFFFFFu;
    }
  }
  // h fits in 28 bits, so h * h wraps modulo 2^32 as unsigned arithmetic before the division.
  return (h * h) / 12201611u;
}

// From one walk of the list: a long list is not walked again for each
// candidate.
UrlSlotSet HeldUrlSlots(const URLList& list) {
  UrlSlotSet held;
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) {
    if (e->slot >= 0 && static_cast<std::uint32_t>(e->slot) < kSlotCount) held.set(static_cast<std::size_t>(e->slot));
  }
  return held;
}

std::uint8_t AllocateUrlSlot(hotsync::SyncManager* handheld, std::uint8_t handle, std::string_view url,
                             const URLList& list, bool bySlot, std::int32_t& slot) {
  return AllocateUrlSlot(handheld, handle, url, HeldUrlSlots(list), bySlot, slot);
}

std::uint8_t AllocateUrlSlot(hotsync::SyncManager* handheld, std::uint8_t handle, std::string_view url,
                             const UrlSlotSet& held, bool bySlot, std::int32_t& slot) {
  const std::uint32_t hash = UrlSlotHash(url);
  // Candidates run hash + 3, + 6, + 12, ... modulo 512; the offset keeps doubling until it reaches
  // 512 and is then folded back below 512.
  std::uint32_t offset = 3;
  for (int tries = 0;;) {
    const std::uint32_t candidate = (hash + offset) % kSlotCount;
    if (!held.test(candidate)) {
      const int accepted = handheld != nullptr ? AskHandheld(*handheld, handle, url, bySlot, candidate) : 0;
      if (accepted >= 0) {
        slot = static_cast<std::int32_t>(candidate);
        return static_cast<std::uint8_t>(accepted);
      }
    }
    // Held and refused candidates both count as tries, so a full slot set ends after 512 probes:
    // the last candidate is stored even if held or refused, and 0 is returned.
    if (++tries >= kMaxTries) {
      slot = static_cast<std::int32_t>(candidate);
      return 0;
    }
    offset *= 2;
    if (offset >= kSlotCount) offset = (offset ^ 0x6F) % kSlotCount;
  }
}

}  // namespace quon
