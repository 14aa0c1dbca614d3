/*
 * Finds the HotSync folder and adds users to its tab-separated users file. AddHotSyncUser
 * validates the name and creates the root. It then holds an exclusive flock on .users.lock for the
 * whole read, check and write, so two adds running at once cannot both read the old file and lose
 * a line. Each new user gets a random nonzero id and a folder name unique among listed folders and
 * existing entries. The file is then written whole through fs::AtomicFileWriter with mode 0644.
 */
#include "platform/hotsync/HotSyncFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <system_error>

#include "platform/fs/AtomicFile.h"

namespace quon::hotsync {
namespace {

std::optional<std::filesystem::path> AbsolutePath(const char* value) {
  // Unset, empty and relative values are all rejected, so each source in HotSyncRoot falls through
  // to the next.
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// Holds an exclusive flock on <root>/.users.lock while users are added, so
// two `add` commands never lose each other's line.
class UsersLock {
 public:
  explicit UsersLock(const std::filesystem::path& root) {
    fd_ = ::open((root / ".users.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without LOCK_NB this waits for another add to finish; on failure the descriptor is closed
    // and Held() reports false.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~UsersLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  UsersLock(const UsersLock&) = delete;
  UsersLock& operator=(const UsersLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool WriteWholeFile(const std::filesystem::path& file, const std::string& text) {
  fs::AtomicFileWriter out;
  return out.Open(file) && out.SetMode(0644) &&
         out.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) && out.Commit();
}

}  // namespace

std::filesystem::path HotSyncRoot(const std::optional<std::string>& settingsPath) {
  // Precedence is QUON_HOTSYNC_ROOT, then the settings path, XDG_DATA_HOME, ~/.local/share, and
  // the system temporary folder last.
  if (auto env = AbsolutePath(std::getenv("QUON_HOTSYNC_ROOT"))) return *env;
  if (settingsPath) {
    if (auto p = AbsolutePath(settingsPath->c_str())) return *p;
  }
  if (auto data = AbsolutePath(std::getenv("XDG_DATA_HOME"))) return *data / "quon-hotsync";
  if (auto home = AbsolutePath(std::getenv("HOME"))) {
    return *home / ".local" / "share" / "quon-hotsync";
  }
  return std::filesystem::temp_directory_path() / "quon-hotsync";
}

bool HotSyncAvailable(const std::filesystem::path& root) {
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable root from throwing; either case counts
  // as unavailable.
  return !root.empty() && std::filesystem::is_directory(root, ec);
}

std::filesystem::path UsersFilePath(const std::filesystem::path& root) { return root / "users"; }

std::string FolderNameForUser(const std::string& name) {
  std::string folder;
  for (char c : name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    folder += keep ? c : '_';
  }
  // A leading dot would make a hidden folder, so it is replaced as well: "..x" becomes "_.x", and
  // "a b/c" becomes "a_b_c".
  if (!folder.empty() && folder.front() == '.') folder.front() = '_';
  return folder;
}

std::optional<HotSyncUser> AddHotSyncUser(const std::filesystem::path& root,
                                          const std::string& name, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<HotSyncUser> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!IsValidUserName(name)) {
    return fail("A user name has 1 to 40 bytes and no control characters.");
  }
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) return fail("Cannot create " + root.string() + ": " + ec.message());

  UsersLock lock(root);
  if (!lock.Held()) return fail("Cannot lock the users file in " + root.string());

  const auto usersFile = UsersFilePath(root);
  std::string text;
  if (std::filesystem::exists(usersFile, ec)) {
    std::ifstream in(usersFile, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A read error other than reaching the end fails the add, rather than rewriting the file from
    // partial contents.
    if (!in.good() && !in.eof()) return fail("Cannot read " + usersFile.string());
    if (text.size() > kMaxUsersFileBytes) return fail("The users file is too large.");
  } else {
    text = "# HotSync users: id<TAB>name<TAB>folder\n";
  }
  const auto users = ParseUsersFile(text);
  for (const auto& u : users) {
    if (u.name == name) return fail("The user \"" + name + "\" exists already.");
  }

  HotSyncUser user;
  user.name = name;
  std::random_device seed;
  std::mt19937 random(seed());
  // Ids start at 1, so 0 is never given out; the loop draws again until the id differs from every
  // listed one.
  std::uniform_int_distribution<uint32_t> ids(1, 0xFFFFFFFFu);
  for (bool unique = false; !unique;) {
    user.id = ids(random);
    unique = true;
    for (const auto& u : users) unique = unique && u.id != user.id;
  }
  const std::string base = FolderNameForUser(name);
  user.folder = base;
  // On a clash a counter starting at 2 is appended: if "bob" is taken, "bob_2" is tried, then
  // "bob_3", and so on.
  for (int n = 2;; ++n) {
    bool taken = std::filesystem::exists(root / user.folder, ec);
    for (const auto& u : users) taken = taken || u.folder == user.folder;
    if (!taken) break;
    user.folder = base + "_" + std::to_string(n);
  }

  // The folder is made before the line is written, so a failure here leaves the users file
  // unchanged.
  std::filesystem::create_directories(root / user.folder / "install", ec);
  if (ec) return fail("Cannot create the user's folder: " + ec.message());
  // A file whose last line lacks '\n' gets one first, so the new line never runs into it.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += FormatUserLine(user);
  if (!WriteWholeFile(usersFile, text)) return fail("Cannot write " + usersFile.string());
  return user;
}

}  // namespace quon::hotsync
