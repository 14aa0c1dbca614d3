/*
 * Opens the file close-on-exec, refuses folders and files whose reported size passes the cap, then
 * reads 64 KiB chunks until end of file or an error.
 */
#include "platform/fs/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quon::fs {

int ReadFileCapped(const std::filesystem::path& file, std::uintmax_t maxBytes, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    error = EFBIG;
  }
  // The size may change while reading (and files of /proc report none); the
  // cap holds whatever fstat said.
  char buffer[1 << 16];
  while (error == 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    // Checked per chunk as well, since the file can grow after fstat or report size 0: with a
    // 100-byte cap, 60 bytes then 60 more gives EFBIG.
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) error = EFBIG;
    else bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (error != 0) bytes.clear();
  return error;
}

}  // namespace quon::fs
