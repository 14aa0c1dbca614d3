#pragma once
// The HotSync users file: <root>/users, one user per line,
//   id<TAB>name<TAB>folder
// in UTF-8. '#' comments and blank lines are skipped and CRLF is tolerated.
// Invalid lines, and later lines repeating an id or a name, are ignored, so a
// hand-edited file never breaks the program. Sync tools read this file too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::hotsync {

struct HotSyncUser {
  uint32_t id = 0;        // 1..4294967295
  std::string name;       // 1..40 bytes, no control characters or TAB
  std::string folder;     // one path component under the root, not starting with '.'
};

inline constexpr std::size_t kMaxUserNameBytes = 40;
// A users file larger than this is refused as damaged.
inline constexpr std::uintmax_t kMaxUsersFileBytes = 1 << 20;

bool IsValidUserName(std::string_view name);
bool IsValidUserFolder(std::string_view folder);

// The valid users of a users file's text, in file order.
std::vector<HotSyncUser> ParseUsersFile(std::string_view text);
// One line (with its '\n') for a valid user.
std::string FormatUserLine(const HotSyncUser& user);

// nullopt when the file is missing, unreadable or too large.
std::optional<std::vector<HotSyncUser>> ReadUsersFile(const std::filesystem::path& file);

}  // namespace quon::hotsync
