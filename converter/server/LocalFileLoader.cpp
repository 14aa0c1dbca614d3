/*
 * Turns a file: address into a local path and reads that path into a LocalFile when it names a
 * regular file no larger than the caller's limit. LoadLocalFile calls LocalFilePath first, picks
 * the content type from the path's ending, then opens, checks and reads; every return before the
 * end leaves status at -1.
 */
#include "converter/server/LocalFileLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/UniqueFd.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/AsciiClasses.h"

namespace quon::fetch {
namespace {

}  // namespace

std::string LocalFilePath(std::string_view address) {
  // The scheme is matched in any case, so "FILE:/x" is taken as well.
  if (address.size() < 5 || !EqualsNoCase(address.substr(0, 5), "file:")) return {};
  std::string_view rest = address.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = rest.substr(0, slash);
    // Another machine's file is never fetched (the old library retried it
    // over ftp, past the address rules).
    if (!host.empty() && !EqualsNoCase(host, "localhost")) return {};
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with("/")) return {};
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A '%' becomes one byte only when two hex digits follow it; "%41" gives 'A', while "%4" at
    // the end or "%zz" stays as written.
    const int high = rest[i] == '%' && i + 2 < rest.size() ? AsciiHexValue(rest[i + 1]) : -1;
    const int low = high >= 0 ? AsciiHexValue(rest[i + 2]) : -1;
    if (low >= 0) {
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += rest[i];
    }
  }
  // A decoded %00 would end the path early once c_str() reaches open, so such an address names
  // nothing.
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

LocalFile LoadLocalFile(std::string_view address, std::size_t maxBytes) {
  LocalFile file;
  const std::string path = LocalFilePath(address);
  if (path.empty()) return file;
  if (EndsWithNoCase(path, ".html") || EndsWithNoCase(path, ".htm")) {
    file.type = "text/html";
  } else if (EndsWithNoCase(path, ".txt")) {
    file.type = "text/plain";
  }
  // O_NONBLOCK lets opening a FIFO return at once; the S_ISREG check below then turns it away
  // before any read.
  const net::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return file;
  // The limit is checked against fstat's size before any byte is read; an oversized file keeps
  // status -1, with its type already set.
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return file;
  file.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < file.bytes.size()) {
    const ssize_t n = ::read(fd.Get(), file.bytes.data() + got, file.bytes.size() - got);
    // An interrupted read is retried; any other failure drops the type and the bytes gathered so
    // far by returning a fresh LocalFile.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LocalFile{};
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  file.bytes.resize(got);
  // length keeps the size fstat saw, even when fewer bytes were read.
  file.length = info.st_size;
  file.lastModified = info.st_mtim.tv_sec;
  file.status = got == 0 ? 204 : 200;
  return file;
}

}  // namespace quon::fetch
