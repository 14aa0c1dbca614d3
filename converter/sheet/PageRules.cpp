#include "converter/sheet/PageRules.h"

#include <algorithm>
#include <cctype>

namespace quon::shell {

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

RestoredUser RestoreAutoInstall(bool savedAutoInstall, const std::optional<std::string>& savedUser,
                                const std::vector<std::string>& users, bool layerAvailable) {
  RestoredUser r;
  r.autoInstallEnabled = layerAvailable;
  if (!users.empty()) r.selection = 0;
  int found = -1;
  if (savedUser && !savedUser->empty()) {
    for (std::size_t i = 0; i < users.size(); ++i) {
      if (EqualIgnoringCase(users[i], *savedUser)) {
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
  std::replace(name.begin(), name.end(), '/', '_');
  return name + ".pdb";
}

std::string WithPdbExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() >= 4 && EqualIgnoringCase(std::string_view(name).substr(name.size() - 4), ".pdb")) {
    return path;
  }
  return path + ".pdb";
}

std::string CaseInsensitivePattern(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      out += '[';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quon::shell
