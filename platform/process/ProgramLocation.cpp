/*
 * Finds helper programs: first in the folder of the running executable, read from /proc, then in
 * each absolute PATH entry in order. Only regular files we may execute are accepted.
 */
#include "platform/process/ProgramLocation.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace quon::process {
namespace {

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  // Errors from the file check count as not found.
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path OwnExecutableFolder() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path();
}

std::filesystem::path FindHelperProgram(std::string_view name) {
  const auto own = OwnExecutableFolder();
  if (!own.empty() && IsExecutableFile(own / name)) return own / name;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string_view folders(path);
  std::size_t start = 0;
  // `<=` also visits the entry after the last colon: "/usr/bin:" gives "/usr/bin", then an empty
  // entry.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(start, end - start);
    // An empty entry means the current folder, which we never search.
    if (!folder.empty() && folder.front() == '/') {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace quon::process
