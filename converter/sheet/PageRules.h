#pragma once
// Display-free rules every page shares: restoring the saved HotSync user of
// the Auto Install controls, the title a file name gives, the name a database
// is saved under, and file dialog patterns that GTK matches in any case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::shell {

// Which user to select and whether Auto Install stays on, from the saved
// values and the users the list holds (found ignoring case).
struct RestoredUser {
  int selection = -1;  // index into users, -1 for none
  bool autoInstall = false;
  bool autoInstallEnabled = false;
};
RestoredUser RestoreAutoInstall(bool savedAutoInstall, const std::optional<std::string>& savedUser,
                                const std::vector<std::string>& users, bool layerAvailable);

// The file name without its last extension ("a.tar.gz" -> "a.tar").
std::string TitleFromFileName(std::string_view pathOrName);

// The save dialog's default file name: '/' cannot be in a file name.
std::string DefaultSaveName(const std::string& imageName);
// Appends ".pdb" (any case accepted) when the chosen name has none.
std::string WithPdbExtension(const std::string& path);

// "*.jpg" -> "*.[jJ][pP][gG]".
std::string CaseInsensitivePattern(std::string_view pattern);
inline constexpr char kSaveFileFilter[] = "Palm Database Files (*.pdb)|*.[pP][dD][bB]";

}  // namespace quon::shell
