/*
 * Builds the bookmark page for a request without an address, and removes old ones. The list is
 * taken for the user, else for the default user, else left empty. It is wrapped in the header and
 * footer frames. The result is written to the first free qptmp name drawn from a counter shared by
 * all callers. Leftover pages are later found by their name pattern alone.
 */
#include "converter/server/BookmarkPage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "converter/server/UserList.h"
#include "platform/fs/ReadFile.h"

namespace quon {
namespace {

constexpr std::uint32_t kPageNames = 1000;

// A missing or unreadable frame adds nothing.
std::string ReadFrame(const std::filesystem::path& file) {
  // 4 MiB cap; a read failure or an oversized frame leaves the text empty, and the page is built
  // without that frame.
  constexpr std::uintmax_t kMaxFrameBytes = 4 << 20;
  std::string text;
  fs::ReadFileCapped(file, kMaxFrameBytes, text);
  return text;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // An interrupted write is retried; a write of 0 bytes counts as failure so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool IsPageName(const std::string& name) {
  if (!name.starts_with("qptmp") || !name.ends_with(".html")) return false;
  // Example: "qptmp12.html" yields "12"; "qptmp.html" yields an empty number and is not a page.
  const std::string number = name.substr(5, name.size() - 10);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::optional<BookmarkPage> CreateBookmarkPage(const std::filesystem::path& folder, std::atomic<std::uint32_t>& counter,
                                               std::string_view user, std::int64_t now) {
  if (folder.empty()) return std::nullopt;
  const std::filesystem::path usersFile = folder / "quonuserlist";
  std::string list;
  if (UserList_bookmarkPage(usersFile, user, list, now) != kUserAllowed &&
      UserList_bookmarkPage(usersFile, kDefaultUser, list, now) != kUserAllowed) {
    list.clear();
  }
  const std::string page = ReadFrame(folder / "bookheader.html") + list + ReadFrame(folder / "bookfooter.html");

  for (std::uint32_t attempt = 0; attempt < kPageNames; ++attempt) {
    // Relaxed ordering suffices: O_EXCL below is what guarantees no two callers share a file. Each
    // attempt draws a new number, so after 1000 names in use the call gives up.
    const std::uint32_t number = counter.fetch_add(1, std::memory_order_relaxed) % kPageNames;
    const std::filesystem::path file = folder / ("qptmp" + std::to_string(number) + ".html");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // Any open error other than an existing name ends the call at once.
      return std::nullopt;
    }
    const bool written = WriteAll(fd, page);
    // The close is checked as well, because buffered data can fail there. On any failure the file
    // is removed, so no partial page is served.
    if (::close(fd) != 0 || !written) {
      ::unlink(file.c_str());
      return std::nullopt;
    }
    return BookmarkPage{file, FileAddressOf(file)};
  }
  return std::nullopt;
}

std::string FileAddressOf(const std::filesystem::path& file) {
  std::string address = "file://";
  for (const char c : file.string()) {
    if (c == '%') address += "%25";
    else address += c;
  }
  return address;
}

void RemoveStaleBookmarkPages(const std::filesystem::path& folder) {
  std::error_code ec;
  // An error opening or walking the folder simply ends the cleanup.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (IsPageName(entry.path().filename().string())) std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace quon
