#pragma once
// The server's users file "quonuserlist" in the server folder: per user a
// password digest, address rules and bookmarks. The converter uses only the
// bookmarks (the page a request without an address gets); passwords and
// rules serve proxy authentication, which runs only with authentication on.
//
//   guest_user {                       name, blanks written as '_'
//      password = <32 characters>      MD5, each half-byte as '@' + n
//      url = http://host/x/*   D       '*': prefix rule; X, D (deny) flags
//      bookmark = http://host/ daily_news
//   }
//
// Every read and write of the file holds one process-wide lock, and writes
// replace the file atomically, so concurrent bookmark pages never lose it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

inline constexpr std::size_t kMaxUserNameLength = 64;
inline constexpr std::size_t kMaxUsersFileLine = 511;
// A larger file is not read (and so never replaced).
inline constexpr std::uintmax_t kMaxUsersFileBytes = 16 << 20;
inline constexpr std::size_t kMaxUserRuleLength = 4223;
inline constexpr std::int64_t kUserIdleSeconds = 86401;
inline constexpr std::string_view kDefaultUser = "Default";

// Results of the checks.
enum UserCheckResult : int {
  kUserAllowed = 0,
  kNoUserName = 11,
  kUnknownUser = 13,
  kNoPassword = 14,
  kWrongPassword = 15,
  kAddressNotPermitted = 19,
  kUsersFileNotWritten = 21,
};

using PasswordDigest = std::array<std::uint8_t, 16>;

struct UserUrlRule {
  std::string text;  // the address after "http://"
  bool prefix = false;
  bool x = false;  // kept for the file; no effect
  bool deny = false;
};

struct Bookmark {
  std::string address;
  std::string title;
};

struct User {
  std::string name;  // at most 64 characters
  PasswordDigest digest{};
  std::vector<UserUrlRule> rules;
  std::vector<Bookmark> bookmarks;
  std::int64_t lastUse = 0;
};

class UserList {
 public:
  // Appends a user (name cut to 64 characters, no rules or bookmarks).
  User& AddUser(std::string_view name, std::int64_t now);
  // The user of that name (first 64 characters compared), its last use set
  // to now; null when there is none.
  User* FindUser(std::string_view name, std::int64_t now);
  // Drops every user idle for kUserIdleSeconds or more.
  void Expire(std::int64_t now);

  std::list<User> users;
  // The file's modification time when it was last read or written.
  std::optional<std::filesystem::file_time_type> fileTime;
};

// <server folder>/quonuserlist
std::filesystem::path UsersFilePath();

// The file's text and back. Reading keeps the first 511 characters of a
// line, skips lines outside a block that hold no name, and ignores unknown
// keys; a missing "}" lets the next block's lines count for the current user.
UserList ParseUsersFile(std::string_view text, std::int64_t now);
std::string FormatUsersFile(const UserList& list);

// Writes the list atomically; an empty list removes the file. 0, or 21 when
// the file cannot be written (the old one then stays).
int UserList_write(UserList& list, const std::filesystem::path& file);

// Password and address checks for a user, looked up in the server's list
// (`list`, may be null) and else in the file. Nullopt stands for a missing
// name, password or address. 0, 11, 13, 14, 15 or 19.
int UserList_checkPassword(UserList* list, const std::filesystem::path& file, std::optional<std::string_view> name,
                           std::optional<std::string_view> password, std::int64_t now);
int UserList_checkURL(UserList* list, const std::filesystem::path& file, std::optional<std::string_view> name,
                      std::optional<std::string_view> address, std::int64_t now);

// The bookmark list of a user as HTML, from a fresh read of the file. The
// file gains a "Default" block when it has none. 0; 11 without a name; 13
// for an unknown user.
int UserList_bookmarkPage(const std::filesystem::path& file, std::optional<std::string_view> name, std::string& html,
                          std::int64_t now);
std::string BookmarkList_toHTML(const std::vector<Bookmark>& bookmarks);

PasswordDigest Password_digest(std::string_view password);
std::string Password_encode(const PasswordDigest& digest);
// All zero unless the text is exactly 32 characters of '@'..'O'.
PasswordDigest Password_decode(std::string_view text);

}  // namespace quon
