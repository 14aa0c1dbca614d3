/*
 * Implements the Install Aide: every query re-reads and parses the users file under the root and
 * searches that list, so nothing is cached between calls. InstallFile checks the users file, the
 * name and the user, opens the source as a regular file, then writes the copy either into an
 * unnamed file inside the user's install queue or, when that cannot be opened, into a locked file
 * under <root>/.tmp. Only after the data is synced does the copy get its final name, and an EEXIST
 * from that step becomes kInstallFileExists.
 */
#include "platform/hotsync/InstallAide.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs/TemporaryFiles.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/hotsync/UsersFile.h"

namespace quon::hotsync {
namespace {

// Owns one descriptor, or none when it holds -1, and closes it on destruction or Reset; copying is
// deleted so a descriptor is never closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes the held descriptor before taking the new one, so each retry in InstallFile drops the
  // previous failed attempt.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
 private:
  int fd_;
};

// IsStagedName checks exactly this length, so staged names and the cleanup predicate must keep the
// same value.
constexpr std::size_t kStagedSuffixLength = 12;

// <file name>.<12 random characters>: a copy staged in <root>/.tmp.
bool IsStagedName(std::string_view name) {
  // rfind takes the last dot, so "a.tar.gz.<suffix>" splits just before the suffix; dot > 0
  // rejects a name that is only ".<suffix>".
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 &&
         fs::IsRandomNameSuffix(name.substr(dot + 1), kStagedSuffixLength);
}

// Moves `from` to `to` unless `to` exists. EEXIST when it does.
int MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing an existing target.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag or the call is not supported here; any other error, EEXIST
  // included, goes back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Filesystems without the flag: a hard link fails when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

// Any code not listed, 0 included, gets the unknown-error text.
std::string InstallAideErrorText(int code) {
  switch (code) {
    case kInstallNoUsers: return "There are no existing HotSync users.";
    case kInstallNoUsersFile: return "There is no user data file for the HotSync Manager.";
    case kInstallCopyFailed:
      return "The HotSync Manager failed to copy the file into the user's install directory.";
    case kInstallBadUserName: return "The HotSync user name is invalid.";
    case kInstallFileExists: return "The file already exists in the user's install directory.";
    case kInstallUserNotFound: return "The user name could not be found by the HotSync Manager.";
    default: return "Unknown HotSync Manager error.";
  }
}

InstallAide::InstallAide(std::filesystem::path root) : root_(std::move(root)) {}

// A missing or unreadable users file counts as zero users, the same as an empty one.
int InstallAide::GetUserCount() const {
  const auto users = ReadUsersFile(UsersFilePath(root_));
  return users ? static_cast<int>(users->size()) : 0;
}

std::optional<std::string> InstallAide::GetUserName(int index) const {
  const auto users = ReadUsersFile(UsersFilePath(root_));
  if (!users || index < 0 || static_cast<std::size_t>(index) >= users->size()) return std::nullopt;
  return (*users)[static_cast<std::size_t>(index)].name;
}

std::optional<uint32_t> InstallAide::GetUserIDFromName(const std::string& name) const {
  if (const auto users = ReadUsersFile(UsersFilePath(root_))) {
    for (const auto& u : *users) {
      if (u.name == name) return u.id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> InstallAide::GetUserNameFromID(uint32_t id) const {
  if (const auto users = ReadUsersFile(UsersFilePath(root_))) {
    for (const auto& u : *users) {
      if (u.id == id) return u.name;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> InstallAide::GetUserDirectory(const std::string& name) const {
  if (const auto users = ReadUsersFile(UsersFilePath(root_))) {
    for (const auto& u : *users) {
      if (u.name == name) return root_ / u.folder;
    }
  }
  return std::nullopt;
}

// The checks run in a fixed order: a missing users file is reported before an empty one, and both
// before a bad or unknown name.
int InstallAide::InstallFile(const std::string& userName, const std::filesystem::path& file) const {
  const auto users = ReadUsersFile(UsersFilePath(root_));
  if (!users) return kInstallNoUsersFile;
  if (users->empty()) return kInstallNoUsers;
  if (!IsValidUserName(userName)) return kInstallBadUserName;
  const HotSyncUser* user = nullptr;
  // The loop does not stop at the first match, but ParseUsersFile already drops repeated names, so
  // at most one user matches.
  for (const auto& u : *users) {
    if (u.name == userName) user = &u;
  }
  if (user == nullptr) return kInstallUserNotFound;

  const auto baseName = file.filename();
  // filename() is empty for "dir/"; these names would make queue / baseName point at the queue
  // itself or its parent.
  if (baseName.empty() || baseName == "." || baseName == "..") return kInstallCopyFailed;
  Fd source(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // fstat runs on the opened descriptor, so the type check applies to the very file that is read;
  // directories and devices are refused.
  if (source.get() < 0 || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return kInstallCopyFailed;
  }

  std::error_code ec;
  const auto stagingFolder = root_ / ".tmp";
  const auto queue = root_ / user->folder / "install";
  std::filesystem::create_directories(stagingFolder, ec);
  if (ec) return kInstallCopyFailed;
  std::filesystem::create_directories(queue, ec);
  if (ec) return kInstallCopyFailed;

  // Unnamed in the queue where the file system allows, so a crash leaves
  // nothing; else staged under a name of its own, which the next install
  // removes once its writer is gone.
  std::filesystem::path staged;
  Fd out(fs::OpenUnnamedFile(queue, O_WRONLY, 0644));
  if (out.get() < 0) {
    fs::RemoveAbandonedTemporaries(stagingFolder, IsStagedName);
    // Up to 8 fresh random names; a name taken or a lock not obtained just tries another suffix,
    // and after 8 failures the result is kInstallCopyFailed.
    for (int attempt = 0; attempt < 8 && out.get() < 0; ++attempt) {
      staged = stagingFolder / (baseName.string() + "." + fs::RandomNameSuffix(kStagedSuffixLength));
      out.Reset(fs::CreateLockedFile(staged, O_WRONLY, 0644));
    }
  }
  if (out.get() < 0) return kInstallCopyFailed;

  bool ok = true;
  std::vector<char> buffer(1 << 16);
  while (ok) {
    const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    // got == 0 is end of file and leaves ok true, so an empty source still produces an empty
    // queued file.
    if (got <= 0) break;
    std::size_t done = 0;
    while (ok && done < static_cast<std::size_t>(got)) {
      const ssize_t n = write_ ? write_(out.get(), buffer.data() + done, got - done)
                               : ::write(out.get(), buffer.data() + done, got - done);
      if (n < 0 && errno == EINTR) continue;
      // A write of 0 counts as failure so the loop cannot spin; a short write advances done, e.g.
      // 40000 of 65536 bytes written leaves 25536 for the next call.
      if (n <= 0) ok = false; else done += static_cast<std::size_t>(n);
    }
  }
  // The data is on disk before the file gets its name, so a named file in the queue is never
  // missing data after a crash.
  ok = ok && ::fsync(out.get()) == 0;
  int result = 0;
  if (ok) {
    // An empty staged path means the unnamed file in the queue was used.
    const int err = staged.empty() ? fs::NameUnnamedFile(out.get(), queue / baseName)
                                   : MoveNoReplace(staged, queue / baseName);
    // With EEXIST the file already in the queue is left as it was and the new copy is discarded.
    if (err == EEXIST) result = kInstallFileExists;
    else if (err != 0) result = kInstallCopyFailed;
  } else {
    result = kInstallCopyFailed;
  }
  // The descriptor stays open until here: its lock marks a staged copy as
  // alive until it is moved. The data was synced, so its close has nothing
  // left to report.
  if (result != 0 && !staged.empty()) ::unlink(staged.c_str());
  return result;
}

}  // namespace quon::hotsync
