#pragma once
// The page a request without an address gets: "bookheader.html", the user's
// bookmark list and "bookfooter.html" from the server folder, written to a
// temporary "qptmp<N>.html" there and then fetched like any local page. The
// file goes with the request record.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quon {

struct BookmarkPage {
  std::filesystem::path file;
  std::string address;  // the file: address the engine fetches
};

// Writes the page of `user` ("Default" is used when the users file does
// not know the user) into `folder`, as "qptmp<counter % 1000>.html" created
// exclusively (0600, never through a symbolic link); a name in use is
// skipped. Nullopt when no page could be written.
std::optional<BookmarkPage> CreateBookmarkPage(const std::filesystem::path& folder, std::atomic<std::uint32_t>& counter,
                                               std::string_view user, std::int64_t now);

// "file://" and the path, with only '%' written as "%25": the engine escapes
// the other bytes once and the file reader decodes once.
std::string FileAddressOf(const std::filesystem::path& file);

// Removes pages a run that ended abruptly left behind.
void RemoveStaleBookmarkPages(const std::filesystem::path& folder);

}  // namespace quon
