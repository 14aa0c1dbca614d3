/*
 * Window-free helpers the pages share: restoring Auto Install, titles, default save names, and the
 * writability check done before Save As. Only TargetWritable reads the file system.
 */
#include "converter/sheet/PageRules.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/text/AsciiCase.h"

namespace quon::sheet {

RestoredUser RestoreAutoInstall(bool savedAutoInstall, const std::optional<std::string>& savedUser,
                                const std::vector<std::string>& users, bool layerAvailable) {
  // The first user is selected by default, so a saved user missing from the list leaves selection
  // 0; with no users it stays -1.
  RestoredUser r;
  r.autoInstallEnabled = layerAvailable;
  if (!users.empty()) r.selection = 0;
  int found = -1;
  // An empty saved name matches nothing, not even an empty entry in users.
  if (savedUser && !savedUser->empty()) {
    for (std::size_t i = 0; i < users.size(); ++i) {
      if (EqualsNoCase(users[i], *savedUser)) {
        found = static_cast<int>(i);
        break;
      }
    }
  }
  if (found >= 0) r.selection = found;
  // Queuing for a user nobody chose would send files to the wrong handheld.
  r.autoInstall = layerAvailable && savedAutoInstall && found >= 0;
  return r;
}

std::string TitleFromFileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string DefaultSaveName(const std::string& imageName) {
  std::string name = imageName;
  // "a/b" gives "a_b.pdb".
  std::replace(name.begin(), name.end(), '/', '_');
  return name + ".pdb";
}

std::string WithPdbExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the file name is tested, so a folder named "x.pdb" does not count.
  if (EndsWithNoCase(name, ".pdb")) {
    return path;
  }
  return path + ".pdb";
}

bool TargetWritable(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  // A bare name is checked against the current directory.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Creating or replacing a file needs write and search rights on the folder. Any is_directory
  // error counts as false, while an exists error makes the target count as new.
  const bool folderOk = fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
  const bool targetOk =
      !fs::exists(target, ec) || (fs::is_regular_file(target, ec) && ::access(target.c_str(), W_OK) == 0);
  return folderOk && targetOk;
}

}  // namespace quon::sheet
