#include "platform/fs/TemporaryFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <system_error>
#include <vector>

namespace quon::fs {
namespace {

std::atomic<bool> gForceNamed{false};

constexpr std::string_view kSuffixCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";

std::filesystem::path FolderOrCurrent(const std::filesystem::path& folder) {
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// An unnamed file gets its name through its /proc/self/fd link; without
// /proc it could never be named, so it is not made at all.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether `path` still names the file that was opened (`opened`, its
// fstat), so that what was locked is what a name leads to.
bool NamesOpenFile(const std::filesystem::path& path, const struct stat& opened) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool NamesOpenFile(const std::filesystem::path& path, int fd) {
  struct stat opened {};
  return ::fstat(fd, &opened) == 0 && NamesOpenFile(path, opened);
}

// Removes the entries of `folder` that `isTemporary` names, that `fits`
// (their fstat) and that no live process holds locked: a held lock means
// its maker lives. The name must still lead to what was locked, or the file
// of a new maker could go.
void RemoveUnlocked(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& isTemporary,
                    int openFlags, const std::function<bool(const struct stat&)>& fits,
                    const std::function<void(const std::filesystem::path&)>& remove) {
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(FolderOrCurrent(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (isTemporary(it->path().filename().string())) candidates.push_back(it->path());
  }
  for (const auto& candidate : candidates) {
    const int fd = OpenRetrying(candidate.c_str(), openFlags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && fits(opened) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        NamesOpenFile(candidate, opened)) {
      remove(candidate);
    }
    ::close(fd);
  }
}

constexpr int kFolderAttempts = 100;

}  // namespace

void ForceNamedTemporariesForTesting(bool force) { gForceNamed = force; }

int OpenUnnamedFile(const std::filesystem::path& folder, int flags, mode_t mode) {
  if (gForceNamed || !CanNameUnnamedFiles()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = OpenRetrying(FolderOrCurrent(folder).c_str(), O_TMPFILE | flags | O_CLOEXEC, mode);
  // Locked like a named temporary, for the moment it gets a name; nobody
  // else can reach it before, so the lock is never refused.
  if (fd >= 0) static_cast<void>(::flock(fd, LOCK_EX | LOCK_NB));
  return fd;
}

int NameUnnamedFile(int fd, const std::filesystem::path& path) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

int CreateLockedFile(const std::filesystem::path& path, int flags, mode_t mode) {
  const int fd = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      // A cleaner took it for abandoned between its creation and this lock,
      // and removes it.
      ::close(fd);
      errno = EEXIST;
      return -1;
    }
    // A file system without locks: no cleaner can lock it either, so it
    // stays ours.
    return fd;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_nlink == 0) {
    // A cleaner removed it just before the lock.
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

void RemoveAbandonedTemporaries(const std::filesystem::path& folder,
                                const std::function<bool(std::string_view name)>& isTemporary) {
  RemoveUnlocked(
      folder, isTemporary, 0, [](const struct stat& opened) { return S_ISREG(opened.st_mode); },
      [](const std::filesystem::path& file) { ::unlink(file.c_str()); });
}

LockedFolder CreateLockedFolder(const std::filesystem::path& pattern) {
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    std::string path = pattern.string();
    if (::mkdtemp(path.data()) == nullptr) return {};
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
      // A cleaner removed the new folder before it could be opened.
      if (errno == ENOENT) continue;
      const int error = errno;
      ::rmdir(path.c_str());
      errno = error;
      return {};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      // A cleaner took it for abandoned before this lock, and removes it.
      ::close(fd);
      continue;
    }
    // Without locks on this file system no cleaner can lock it either, and
    // it stays ours. A cleaner that removed it just before the lock leaves
    // the name free or another folder behind it.
    if (!NamesOpenFile(path, fd)) {
      ::close(fd);
      continue;
    }
    return {std::move(path), fd};
  }
  errno = EEXIST;
  return {};
}

void RemoveAbandonedFolders(const std::filesystem::path& parent,
                            const std::function<bool(std::string_view name)>& isTemporary) {
  // Another user's folder is never touched: a shared /tmp shows them all.
  RemoveUnlocked(
      parent, isTemporary, O_DIRECTORY, [](const struct stat& opened) { return opened.st_uid == ::geteuid(); },
      [](const std::filesystem::path& folder) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
      });
}

std::string RandomNameSuffix(std::size_t length) {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             (static_cast<std::uint64_t>(::getpid()) << 32)};
  std::string suffix;
  for (std::size_t i = 0; i < length; ++i) suffix += kSuffixCharacters[random() % kSuffixCharacters.size()];
  return suffix;
}

bool IsRandomNameSuffix(std::string_view text, std::size_t length) {
  return text.size() == length && text.find_first_not_of(kSuffixCharacters) == std::string_view::npos;
}

}  // namespace quon::fs
