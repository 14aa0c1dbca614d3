/*
 * Turns a URLList into the lines of a list file and back. Writing formats each entry with
 * URLList_FormatEntry and replaces the file atomically. Reading splits the bytes at LF and splits
 * each line at blanks into address, flag word, level and size. Entries are appended through
 * URLList_AddUnique, so a repeated address is dropped, and a malformed line yields zeros rather
 * than an error.
 */
#include "converter/channels/UrlListFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <span>

#include "converter/channels/ChannelFiles.h"
#include "converter/channels/QhttpUrl.h"
#include "platform/fs/AtomicFile.h"

namespace quon {
namespace {

std::int32_t Clamp(std::int32_t value, std::int32_t high) { return std::clamp(value, 0, high); }

void AppendDigits(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  // Padded, never truncated: 7 at width 2 gives "07". Callers clamp first, so no value is wider
  // than its field.
  if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), '0');
  out += digits;
}

// A number as "%i" reads it (decimal, 0x hex, leading-0 octal, sign), taken
// modulo 2^32 so that any digits give a defined value. 0 when none.
std::uint32_t ReadNumberField(std::string_view field) {
  const std::string text(field);
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 0);
  // Going through unsigned long long makes a negative reading wrap: a level of "-1" yields
  // 4294967295.
  return static_cast<std::uint32_t>(static_cast<unsigned long long>(value));
}

// One field of the E block: taken only when it is complete and all digits.
std::int32_t ReadOptionDigits(std::string_view block, std::size_t offset, std::size_t width) {
  if (offset + width > block.size()) return 0;
  std::int32_t value = 0;
  for (std::size_t i = offset; i < offset + width; ++i) {
    const char c = block[i];
    // Any non-digit voids the whole field: a depth field of "0a" reads as 0, not as a partial
    // number.
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

void ApplyFlagWord(URLEntry& entry, std::string_view word) {
  // A word starting with '-' carries no flags, whatever letters follow it.
  if (word.empty() || word[0] == '-') return;
  for (std::size_t i = 0; i < word.size(); ++i) {
    switch (word[i]) {
      case 'H': entry.flags |= kUrlFlagLinkAdded; break;
      case 'N': entry.flags |= kUrlFlagNoSync; break;
      case 'E': {
        entry.flags |= kUrlFlagExpand;
        // substr stops at the word's end, so a short block gives short fields that read as 0.
        // Advancing by block.size() keeps the digits from being read as flag letters.
        const std::string_view block = word.substr(i + 1, 9);
        // Example: "HE021024010" gives H and E, with depth 2, size 10240 KB, disallow images 1 and
        // constrain domain 0.
        entry.linkdepth = ReadOptionDigits(block, 0, 2);
        entry.maxsize = ReadOptionDigits(block, 2, 5);
        entry.disallowimages = ReadOptionDigits(block, 7, 1);
        entry.constraindomain = ReadOptionDigits(block, 8, 1);
        i += block.size();
        break;
      }
      default: break;  // letters the format does not know
    }
  }
}

// The next blank-separated field of `line` from `pos` (empty when none).
std::string_view NextField(std::string_view line, std::size_t& pos) {
  if (pos > line.size()) return {};
  const std::size_t end = std::min(line.find(' ', pos), line.size());
  const std::string_view field = line.substr(pos, end - pos);
  // pos moves past the blank. Once it passes the line's end, every later field is empty, which is
  // how missing fields read as "-" and 0.
  pos = end + 1;
  return field;
}

void ReadLine(URLList& list, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t pos = 0;
  const std::string_view address = NextField(line, pos);
  const std::string_view flagWord = NextField(line, pos);
  const std::string_view level = NextField(line, pos);
  const std::string_view size = NextField(line, pos);
  // An empty line, or one that starts with a blank, has an empty address and adds nothing.
  if (address.empty()) return;
  URLEntry* entry = URLList_AddUnique(list, list.tail, address);
  if (entry == nullptr) return;  // a repeated address: the first line wins
  entry->level = ReadNumberField(level);
  entry->size = ReadNumberField(size);
  ApplyFlagWord(*entry, flagWord);
}

}  // namespace

std::string URLList_EscapeAddress(std::string_view address) { return QHTTPClient_EncodeControlBytes(address); }

std::string URLList_FormatEntry(const URLEntry& entry) {
  std::string line = URLList_EscapeAddress(entry.text);
  line.reserve(line.size() + 32);
  line += ' ';
  // Only the file bits decide "-": an entry that has only queue-only flags is written as "-".
  if ((entry.flags & kUrlFileFlags) == 0) {
    line += '-';
  } else {
    if (entry.flags & kUrlFlagLinkAdded) line += 'H';
    if (entry.flags & kUrlFlagNoSync) line += 'N';
    if (entry.flags & kUrlFlagExpand) {
      line += 'E';
      AppendDigits(line, Clamp(entry.linkdepth, 99), 2);
      AppendDigits(line, Clamp(entry.maxsize, 99999), 5);
      AppendDigits(line, Clamp(entry.disallowimages, 9), 1);
      AppendDigits(line, Clamp(entry.constraindomain, 9), 1);
    }
  }
  line += ' ';
  line += std::to_string(entry.level);
  line += ' ';
  line += std::to_string(entry.size);
  return line;
}

std::optional<std::string> URLList_Serialize(const URLList& list) {
  if (list.head == nullptr) return std::nullopt;
  std::string text;
  for (const URLEntry* e = list.head; e != nullptr; e = e->next) {
    text += URLList_FormatEntry(*e);
    text += '\n';
  }
  return text;
}

std::size_t URLList_ReadText(URLList& list, std::string_view bytes) {
  const std::uint32_t before = list.count;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) break;  // the unterminated last line
    ReadLine(list, bytes.substr(start, end - start));
    start = end + 1;
  }
  return list.count - before;
}

int URLList_Write(const URLList& list, const std::filesystem::path& file) {
  // An empty list still replaces the old file, with an empty one.
  const std::string text = URLList_Serialize(list).value_or(std::string());
  int error = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  // A failure reported without an errno still returns nonzero, as EIO.
  if (!fs::WriteFileAtomically(file, std::span(data, text.size()), &error)) return error != 0 ? error : EIO;
  return 0;
}

int URLList_Read(URLList& list, const std::filesystem::path& file) {
  std::string bytes;
  const int error = ReadChannelFile(file, kMaxUrlListFileBytes, bytes);
  // A file that does not exist yet counts as an empty list, not an error.
  if (error == ENOENT) return 0;
  if (error != 0) return error;
  URLList_ReadText(list, bytes);
  return 0;
}

}  // namespace quon
