#include "platform/fs/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/FreeSpace.h"
#include "platform/fs/TemporaryFiles.h"

namespace quon::fs {
namespace {

constexpr std::string_view kTemporaryInfix = ".tmp";
constexpr std::size_t kSuffixLength = 10;

std::string TemporaryPrefix(const std::filesystem::path& target) {
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += kTemporaryInfix;
  return prefix;
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// A fresh name beside the target; O_EXCL or linkat settles a collision.
std::filesystem::path TemporaryPath(const std::filesystem::path& target) {
  return FolderOf(target) / (TemporaryPrefix(target) + RandomNameSuffix(kSuffixLength));
}

constexpr int kNameAttempts = 100;

// The umask read at start-up, -1 while none was.
std::atomic<int> gCreationMask{-1};

// The temporary takes the replaced file's mode, or a new file's. Only a wish:
// some file systems keep no modes, and the write goes on there.
void GiveTargetMode(int fd, const std::filesystem::path& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    static_cast<void>(::fchmod(fd, existing.st_mode & 07777));
    return;
  }
  const int mask = gCreationMask.load();
  if (mask >= 0) static_cast<void>(::fchmod(fd, 0666 & ~static_cast<mode_t>(mask)));
}

}  // namespace

void RememberFileCreationMask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  gCreationMask = static_cast<int>(mask);
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Fail(int error) {
  if (!failed_) error_ = error;
  failed_ = true;
  return false;
}

bool AtomicFileWriter::Open(const std::filesystem::path& target) {
  Discard();
  failed_ = false;
  error_ = 0;
  if (target.empty() || !target.has_filename()) return Fail(EINVAL);
  target_ = target;
  const std::string prefix = TemporaryPrefix(target);
  RemoveAbandonedTemporaries(FolderOf(target), [&prefix](std::string_view name) {
    return name.starts_with(prefix) && IsRandomNameSuffix(name.substr(prefix.size()), kSuffixLength);
  });
  fd_ = OpenUnnamedFile(FolderOf(target), O_WRONLY, 0666);
  if (fd_ >= 0) {
    GiveTargetMode(fd_, target);
    return true;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = TemporaryPath(target);
    fd_ = CreateLockedFile(candidate, O_WRONLY, 0666);
    if (fd_ >= 0) {
      tempPath_ = std::move(candidate);
      GiveTargetMode(fd_, target);
      return true;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  return Fail(EEXIST);
}

bool AtomicFileWriter::SetMode(mode_t mode) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return ::fchmod(fd_, mode) == 0;
}

bool AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (failed_ || fd_ < 0) return Fail(EBADF);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) return Fail(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (failed_ || fd_ < 0) {
    int error = failed_ ? error_ : EBADF;
    Discard();
    return Fail(error);
  }
  if (::fsync(fd_) != 0) {
    int error = errno;
    Discard();
    return Fail(error);
  }
  // An unnamed temporary gets a name of its own first: linkat cannot replace
  // the target, rename can.
  for (int attempt = 0; tempPath_.empty(); ++attempt) {
    std::filesystem::path candidate = TemporaryPath(target_);
    const int error = NameUnnamedFile(fd_, candidate);
    if (error == 0) {
      tempPath_ = std::move(candidate);
    } else if (error != EEXIST || attempt + 1 == kNameAttempts) {
      Discard();
      return Fail(error);
    }
  }
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    int error = errno;
    Discard();
    return Fail(error);
  }
  tempPath_.clear();
  // Closed only now: the open descriptor's lock tells cleaners that the
  // temporary is alive until the rename. The data was synced above, so the
  // close has nothing left to report.
  ::close(fd_);
  fd_ = -1;
  // Make the rename itself durable; the file is in place whatever this says.
  int dirFd = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

void AtomicFileWriter::Discard() {
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         int* error) {
  AtomicFileWriter writer;
  bool ok = writer.Open(target) && writer.Write(bytes) && writer.Commit();
  if (error) *error = ok ? 0 : writer.Error();
  return ok;
}

int CheckReplaceable(const std::filesystem::path& target, std::uint64_t room) {
  AtomicFileWriter probe;
  if (!probe.Open(target)) return probe.Error();
  probe.Discard();
  if (room == 0) return 0;
  // An empty temporary takes no data block, so a full file system lets the
  // probe through: its free blocks tell.
  const std::optional<std::uint64_t> available = AvailableBytes(FolderOf(target));
  if (!available) return 0;  // the write will tell
  return *available >= room ? 0 : ENOSPC;
}

}  // namespace quon::fs
