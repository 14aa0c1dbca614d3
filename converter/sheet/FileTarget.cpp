/*
 * Splits a path into folder, name and extension after making it absolute, keeping the path as
 * given when that fails; the drive stays empty.
 */
#include "converter/sheet/FileTarget.h"

#include <filesystem>
#include <system_error>

namespace quon::sheet {

FileParts SplitPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  FileParts parts;
  parts.path = absolute.string();
  const std::size_t slash = parts.path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  parts.folder = parts.path.substr(0, nameStart);
  const std::string fileName = parts.path.substr(nameStart);
  // Only the last dot counts: "a.tar.gz" gives name "a.tar" and extension ".gz", and ".bashrc"
  // gives an empty name.
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) {
    parts.name = fileName;
  } else {
    parts.name = fileName.substr(0, dot);
    parts.extension = fileName.substr(dot);
  }
  return parts;
}

}  // namespace quon::sheet
