#include "platform/fs/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace quon::fs {
namespace {

// A name nobody else is likely to pick; O_EXCL settles the rest.
std::string TemporaryName(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             (static_cast<std::uint64_t>(getpid()) << 32)};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  std::uint64_t r = random();
  for (int i = 0; i < 10; ++i) {
    suffix += kDigits[r % 36];
    r /= 36;
  }
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp";
  name += suffix;
  return name;
}

}  // namespace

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
  const std::filesystem::path folder = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = folder / TemporaryName(target);
    int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      tempPath_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST && errno != EINTR) return Fail(errno);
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
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int error = errno;
    Discard();
    return Fail(error);
  }
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    int error = errno;
    Discard();
    return Fail(error);
  }
  tempPath_.clear();
  // Make the rename itself durable; the file is in place whatever this says.
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         int* error) {
  AtomicFileWriter writer;
  bool ok = writer.Open(target) && writer.Write(bytes) && writer.Commit();
  if (error) *error = ok ? 0 : writer.Error();
  return ok;
}

}  // namespace quon::fs
