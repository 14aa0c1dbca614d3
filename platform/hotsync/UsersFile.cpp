/*
 * Reads, validates and formats the users file. ReadUsersFile refuses missing, non-regular or
 * oversized files and reads the rest as raw bytes for ParseUsersFile, which silently skips any
 * line that does not split into a valid id, name and folder and any line whose id or name was
 * already seen.
 */
#include "platform/hotsync/UsersFile.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace quon::hotsync {
namespace {

// TAB (0x09) is below 0x20, so it counts as a control character; bytes from 0x80 up pass, which
// lets UTF-8 names through.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::optional<uint32_t> ParseId(std::string_view text) {
  // Ten digits is the length of 4294967295; even "9999999999" fits the 64-bit accumulator, so the
  // loop cannot overflow.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Rejects id 0 and values such as "4294967296" that exceed 32 bits.
  if (value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

bool IsValidUserName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUserNameBytes) return false;
  for (unsigned char c : name) {
    if (IsControl(c)) return false;
  }
  return true;
}

bool IsValidUserFolder(std::string_view folder) {
  // A leading '.' rules out ".", ".." and the ".tmp" staging folder under the root.
  if (folder.empty() || folder.front() == '.' || folder.size() > 255) return false;
  for (unsigned char c : folder) {
    if (c == '/' || c == '\\' || IsControl(c)) return false;
  }
  return true;
}

std::vector<HotSyncUser> ParseUsersFile(std::string_view text) {
  std::vector<HotSyncUser> users;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) continue;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    const auto id = ParseId(line.substr(0, tab1));
    // The folder is everything after the second tab, so a line with a third tab fails
    // IsValidUserFolder and is dropped.
    const std::string_view name = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string_view folder = line.substr(tab2 + 1);
    if (!id || !IsValidUserName(name) || !IsValidUserFolder(folder)) continue;

    bool duplicate = false;
    for (const auto& u : users) {
      // The earlier line wins: a later line repeating either the id or the name is skipped.
      if (u.id == *id || u.name == name) duplicate = true;
    }
    if (duplicate) continue;
    users.push_back({*id, std::string(name), std::string(folder)});
  }
  return users;
}

std::string FormatUserLine(const HotSyncUser& user) {
  return std::to_string(user.id) + '\t' + user.name + '\t' + user.folder + '\n';
}

std::optional<std::vector<HotSyncUser>> ReadUsersFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, ec);
  // The size is checked before reading, so a huge file is never loaded into memory.
  if (ec || size > kMaxUsersFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return ParseUsersFile(text);
}

}  // namespace quon::hotsync
