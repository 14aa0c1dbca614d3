#include "converter/pdb/SpillFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/TemporaryFiles.h"

namespace quon {

std::filesystem::path SpillFile::Folder() {
  // $TMP only, as the original runtime's temporary names did; not $TMPDIR.
  if (const char* tmp = std::getenv("TMP"); tmp && *tmp) {
    std::error_code ec;
    if (std::filesystem::is_directory(tmp, ec)) return tmp;
  }
  return ".";
}

bool SpillFile::Create() {
  int fd = fs::OpenUnnamedFile(Folder(), O_RDWR | O_EXCL, 0600);
  if (fd < 0) {
    std::string pattern = (Folder() / "~qcpXXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::unlink(name.data());
  }
  fd_ = fd;
  end_ = 0;
  return true;
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SpillFile::Reserve(std::uint64_t size, std::uint64_t& start) {
  start = end_;
  end_ += size;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Extending the file reads back as zeros; it is the one block write of
  // `size` zero bytes, and a file-size limit or a full quota refuses it.
  if (end_ > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EFBIG;
    return false;
  }
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(end_));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool SpillFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool SpillFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // short file: the bytes are not there
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace quon
