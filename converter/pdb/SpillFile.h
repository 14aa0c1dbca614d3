#pragma once
// The builder's spill file: a temporary "~qcpXXXXXX" made exclusively (mode
// 0600) in $TMP when that names an existing folder, else in the current
// folder; closed and removed on destruction. Every file record of one
// database lives in its own stretch of it. Positional I/O with 64-bit
// offsets: no shared seek position, and each call reports its own failure.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quon {

class SpillFile {
 public:
  // The folder new spill files go into.
  static std::filesystem::path Folder();

  // Creates the file; false (errno set) when it cannot be made.
  bool Create();
  ~SpillFile();
  SpillFile() = default;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Takes the next `size` bytes at the end and makes them zeros. Returns
  // false when the file cannot grow; the stretch stays taken either way so
  // that later stretches never overlap it.
  bool Reserve(std::uint64_t size, std::uint64_t& start);

  // Exactly bytes.size() bytes at `offset`, or false.
  bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes);

  const std::filesystem::path& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t end_ = 0;
};

}  // namespace quon
