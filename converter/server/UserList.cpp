/*
 * Keeps the proxy users in a text file of blocks, one per user, holding an MD5 password digest,
 * address rules and bookmarks, and answers password, address and bookmark-page checks from it.
 * Every read and write of the file takes one process-wide lock. A check uses the server's
 * in-memory list when given one, emptying it when the file's write time changed and dropping idle
 * users, and otherwise reads the file afresh, copying a user found there into the list when there
 * is one. An empty list removes the file; others are written whole through an atomic writer.
 */
#include "converter/server/UserList.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "converter/server/ServerLog.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/ReadFile.h"

namespace quon {
namespace {

constexpr std::string_view kHttp = "http://";
// A rule whose address is unusable: "http://___" matches no address.
constexpr std::string_view kUnusableRule = "___";
constexpr std::size_t kMaxRuleCompare = kMaxUserRuleLength + 1;
// Starting value for the best remainder: a prefix rule leaving this many bytes or more of the
// address is never chosen.
constexpr std::size_t kMaxPrefixRemainder = 65535;

// One lock for every read and write of the file, process-wide and never
// re-initialised, so bookmark pages of parallel requests cannot interleave
// their read, "Default" addition and write.
std::mutex& UsersFileLock() {
  static std::mutex lock;
  return lock;
}

// The C-locale whitespace set, tested on a plain char, so bytes above 127 need no cast.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips leading blanks, returns the next word and removes it from `s`; an all-blank `s` gives an
// empty word and ends empty.
std::string_view NextWord(std::string_view& s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  std::size_t n = 0;
  while (n < s.size() && !IsSpace(s[n])) ++n;
  const std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  return word;
}

// A block line read with the words "key = value third": the value and third
// word only when the '=' stands on its own after the key.
struct BlockLine {
  std::string_view key, value, third;
};

BlockLine SplitBlockLine(std::string_view line) {
  BlockLine out;
  out.key = NextWord(line);
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  if (line.empty() || line.front() != '=') return out;
  line.remove_prefix(1);
  out.value = NextWord(line);
  out.third = NextWord(line);
  return out;
}

std::string Replace(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

UserUrlRule ParseRule(std::string_view value, std::string_view flags) {
  UserUrlRule rule;
  // A trailing '*' marks a prefix rule and is stripped before the address is checked.
  if (value.ends_with('*')) {
    rule.prefix = true;
    value.remove_suffix(1);
  }
  rule.x = flags.find('X') != std::string_view::npos;
  rule.deny = flags.find('D') != std::string_view::npos;
  if (value.starts_with(kHttp) && (value.size() > kHttp.size() || rule.prefix)) {
    rule.text = std::string(value.substr(kHttp.size(), kMaxUserRuleLength));
  } else {
    rule.text = kUnusableRule;
  }
  return rule;
}

std::string FormatFlags(const UserUrlRule& rule) {
  std::string flags;
  if (rule.x) flags += 'X';
  if (rule.deny) flags += 'D';
  return flags;
}

// None when the file is missing or its time unreadable; LookUp compares this value to tell whether
// its cached list is stale.
std::optional<std::filesystem::file_time_type> FileTime(const std::filesystem::path& file) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return time;
}

// Reads the file into the list. False when a file is there but cannot be
// read (too large, unreadable): it must then not be written over.
bool ReadUnlocked(UserList& list, const std::filesystem::path& file, std::int64_t now) {
  // The time is taken before the read, so a change made between the two shows as a mismatch at the
  // next lookup instead of being missed.
  list.fileTime = FileTime(file);
  std::string text;
  const int error = fs::ReadFileCapped(file, kMaxUsersFileBytes, text);
  // A missing file counts as an empty, readable one; any other error leaves the users as they were
  // and reports the file unreadable.
  if (error != 0) return error == ENOENT;
  UserList read = ParseUsersFile(text, now);
  list.users.splice(list.users.end(), read.users);
  return true;
}

int WriteUnlocked(UserList& list, const std::filesystem::path& file) {
  if (list.users.empty()) {
    std::error_code ec;
    // A failed removal is ignored; the result is kUserAllowed either way.
    std::filesystem::remove(file, ec);
    list.fileTime = FileTime(file);
    return kUserAllowed;
  }
  const std::string text = FormatUsersFile(list);
  fs::AtomicFileWriter writer;
  if (!writer.Open(file)) return kUsersFileNotWritten;
  (void)writer.SetMode(0600);  // digests stay private even in a folder opened up by hand
  if (!writer.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) || !writer.Commit()) {
    return kUsersFileNotWritten;
  }
  // Recording the new time keeps the server's own write from making LookUp treat its list as
  // stale.
  list.fileTime = FileTime(file);
  return kUserAllowed;
}

// The user for a check: from the server's list when it has it (the list is
// refreshed when the file changed), else from a fresh read of the file, and
// then copied into the server's list. Holds the lock.
std::optional<User> LookUp(UserList* list, const std::filesystem::path& file, std::string_view name, std::int64_t now) {
  const std::lock_guard<std::mutex> guard(UsersFileLock());
  if (list != nullptr) {
    const auto time = FileTime(file);
    // A changed time, or a file that appeared or vanished, empties the cache; users are then read
    // back one at a time as checks ask for them.
    if (time != list->fileTime) {
      list->users.clear();
      list->fileTime = time;
    }
    // Expiry runs before the search, so a user idle for kUserIdleSeconds or more is reread from
    // the file rather than served from memory.
    list->Expire(now);
    // A copy is returned, so the caller keeps using it after the lock is released while the list
    // changes.
    if (User* user = list->FindUser(name, now)) return *user;
  }
  UserList fresh;
  ReadUnlocked(fresh, file, now);
  User* user = fresh.FindUser(name, now);
  if (user == nullptr) return std::nullopt;
  // Only a user found in the file is cached; an unknown name goes to the file again on every
  // check.
  if (list != nullptr) list->users.push_back(*user);
  return *user;
}

}  // namespace

User& UserList::AddUser(std::string_view name, std::int64_t now) {
  User& user = users.emplace_back();
  // Names are cut to kMaxUserNameLength bytes, the same cut FindUser applies, so a long name still
  // finds its entry.
  user.name = std::string(name.substr(0, kMaxUserNameLength));
  user.lastUse = now;
  return user;
}

User* UserList::FindUser(std::string_view name, std::int64_t now) {
  name = name.substr(0, kMaxUserNameLength);
  for (User& user : users) {
    if (user.name == name) {
      // A lookup also refreshes the last use, which holds off expiry.
      user.lastUse = now;
      return &user;
    }
  }
  return nullptr;
}

void UserList::Expire(std::int64_t now) {
  // A user goes once kUserIdleSeconds have passed since its last use; with a limit of 600, lastUse
  // 100 expires at now 700.
  users.remove_if([now](const User& user) { return now - user.lastUse >= kUserIdleSeconds; });
}

std::filesystem::path UsersFilePath() {
  const std::filesystem::path folder = ServerFolder();
  return folder.empty() ? std::filesystem::path{} : folder / "quonuserlist";
}

UserList ParseUsersFile(std::string_view text, std::int64_t now) {
  UserList list;
  User* current = nullptr;
  while (!text.empty()) {
    // A last line without '\n' runs to the end of the text; npos is clamped to the size.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = line.substr(0, kMaxUsersFileLine);

    // Outside a block, the first word of any non-blank line starts a new user, '_' read back as
    // space; the rest of that line, its '{' included, is ignored.
    if (current == nullptr) {
      std::string_view rest = line;
      const std::string_view name = NextWord(rest);
      if (name.empty()) continue;
      current = &list.AddUser(Replace(name.substr(0, kMaxUserNameLength), '_', ' '), now);
      continue;
    }
    // Only a '}' as the first character closes the block.
    if (line.starts_with('}')) {
      current = nullptr;
      continue;
    }
    const BlockLine words = SplitBlockLine(line);
    // Keys match by prefix, so "passwords" counts as "password"; a repeated password line replaces
    // the digest, while url and bookmark lines add up.
    if (words.key.starts_with("password")) {
      current->digest = Password_decode(words.value);
    } else if (words.key.starts_with("url")) {
      current->rules.push_back(ParseRule(words.value, words.third));
    } else if (words.key.starts_with("bookmark")) {
      current->bookmarks.push_back({std::string(words.value), Replace(words.third, '_', ' ')});
    }
  }
  return list;
}

std::string FormatUsersFile(const UserList& list) {
  std::string text;
  for (const User& user : list.users) {
    text += Replace(user.name, ' ', '_') + " {\n   password = " + Password_encode(user.digest) + "\n";
    for (const UserUrlRule& rule : user.rules) {
      // The flags follow the address after blanks, where SplitBlockLine reads them as the third
      // word.
      text += "   url = http://" + rule.text + (rule.prefix ? "*" : "") + "   " + FormatFlags(rule) + "\n";
    }
    for (const Bookmark& bookmark : user.bookmarks) {
      text += "   bookmark = " + bookmark.address + " " + Replace(bookmark.title, ' ', '_') + "\n";
    }
    text += "}\n";
  }
  return text;
}

int UserList_write(UserList& list, const std::filesystem::path& file) {
  const std::lock_guard<std::mutex> guard(UsersFileLock());
  return WriteUnlocked(list, file);
}

int UserList_checkPassword(UserList* list, const std::filesystem::path& file, std::optional<std::string_view> name,
                           std::optional<std::string_view> password, std::int64_t now) {
  if (!name) return kNoUserName;
  if (!password) return kNoPassword;
  const std::optional<User> user = LookUp(list, file, *name, now);
  if (!user) return kUnknownUser;
  // A user without a password line (all zero) can never log in.
  if (user->digest == PasswordDigest{}) return kWrongPassword;
  return Password_digest(*password) == user->digest ? kUserAllowed : kWrongPassword;
}

int UserList_checkURL(UserList* list, const std::filesystem::path& file, std::optional<std::string_view> name,
                      std::optional<std::string_view> address, std::int64_t now) {
  if (!name) return kNoUserName;
  if (!address) return kNoPassword;
  // An empty address is allowed without reading any user.
  if (address->empty()) return kUserAllowed;
  const std::optional<User> user = LookUp(list, file, *name, now);
  if (!user) return kUnknownUser;

  // First pass: a rule as written, '*' included for a prefix rule, that equals the address over at
  // most kMaxRuleCompare bytes decides at once.
  const std::string_view compared = address->substr(0, kMaxRuleCompare);
  for (const UserUrlRule& rule : user->rules) {
    const std::string written = std::string(kHttp) + rule.text + (rule.prefix ? "*" : "");
    if (std::string_view(written).substr(0, kMaxRuleCompare) == compared) {
      return rule.deny ? kAddressNotPermitted : kUserAllowed;
    }
  }
  const UserUrlRule* best = nullptr;
  std::size_t bestRemainder = kMaxPrefixRemainder;
  for (const UserUrlRule& rule : user->rules) {
    if (!rule.prefix) continue;
    const std::string start = std::string(kHttp) + rule.text;
    if (!address->starts_with(start)) continue;
    const std::size_t remainder = address->size() - start.size();
    if (remainder < bestRemainder) {
      best = &rule;
      bestRemainder = remainder;
    }
  }
  // With no matching rule the address is refused, so a user needs a rule to reach anything.
  if (best == nullptr || best->deny) return kAddressNotPermitted;
  return kUserAllowed;
}

int UserList_bookmarkPage(const std::filesystem::path& file, std::optional<std::string_view> name, std::string& html,
                          std::int64_t now) {
  if (!name) return kNoUserName;
  const std::lock_guard<std::mutex> guard(UsersFileLock());
  UserList list;
  const bool readable = ReadUnlocked(list, file, now);
  // A readable file lacking kDefaultUser gets that user added and written back under the same
  // lock.
  if (list.FindUser(kDefaultUser, now) == nullptr) {
    list.AddUser(kDefaultUser, now);
    // A file that cannot be written only loses the addition; the page is
    // served. One that could not be read is never replaced.
    if (readable) (void)WriteUnlocked(list, file);
  }
  const User* user = list.FindUser(*name, now);
  // The user is looked up in this fresh read, never in the server's cached list.
  if (user == nullptr) return kUnknownUser;
  html = BookmarkList_toHTML(user->bookmarks);
  return kUserAllowed;
}

std::string BookmarkList_toHTML(const std::vector<Bookmark>& bookmarks) {
  std::string html = "<body bgcolor = \"#7c7dca\" text = \"#ffffff\"><ul>\n";
  for (const Bookmark& bookmark : bookmarks) {
    html += "<li><a href = \"" + bookmark.address + "\">" + bookmark.title + "</a></li>\n";
  }
  html += "</ul></body></html>";
  return html;
}

PasswordDigest Password_digest(std::string_view password) {
  PasswordDigest digest{};
  unsigned int length = 0;
  // A failed call or an unexpected length returns a reset digest, never a partly filled one.
  if (EVP_Digest(password.data(), password.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    return PasswordDigest{};
  }
  return digest;
}

std::string Password_encode(const PasswordDigest& digest) {
  std::string text;
  for (const std::uint8_t byte : digest) {
    // Each byte becomes two characters, high nibble first, nibble n written as '@' + n; 0x3A
    // becomes "CJ".
    text += static_cast<char>('@' + (byte >> 4));
    text += static_cast<char>('@' + (byte & 15));
  }
  return text;
}

PasswordDigest Password_decode(std::string_view text) {
  PasswordDigest digest{};
  // Text of the wrong length, or holding any character outside '@' to 'O', yields the default
  // digest, as a user without a password line has.
  if (text.size() != 2 * digest.size()) return digest;
  for (const char c : text) {
    if (c < '@' || c > 'O') return digest;
  }
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(((text[2 * i] - '@') << 4) | (text[2 * i + 1] - '@'));
  }
  return digest;
}

}  // namespace quon
