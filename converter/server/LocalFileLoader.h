#pragma once
// Reads file: addresses for the fetch engine, on its own thread: only
// regular files of this machine ("file:/p", "file:///p",
// "file://localhost/p"), so a FIFO or a device can never block the engine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quon::fetch {

struct LocalFile {
  // 200 with the bytes, 204 for an empty file, -1 when the address names no
  // readable regular file of at most maxBytes.
  int status = -1;
  std::vector<std::uint8_t> bytes;
  std::int64_t length = -1;
  std::int64_t lastModified = -1;
  // "text/html" for .html/.htm, "text/plain" for .txt (any case), else
  // "www/unknown".
  std::string type = "www/unknown";
};

LocalFile LoadLocalFile(std::string_view address, std::size_t maxBytes);

// The path a file: address names (%XX decoded once); empty when it names
// another host, holds a NUL, or is not a file: address.
std::string LocalFilePath(std::string_view address);

}  // namespace quon::fetch
