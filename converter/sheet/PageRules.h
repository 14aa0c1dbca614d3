#pragma once
// Display-free rules every page shares: restoring the saved HotSync user of
// the Auto Install controls, the title a file name gives, the name a database
// is saved under and the Save As dialog's filter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::sheet {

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

// Whether a Save As choice can be written: its folder exists and may be
// written to, and the file is new or a regular file that may be written.
bool TargetWritable(const std::string& path);

// Any case of the extension, as CaseInsensitivePattern (platform/text) makes it.
inline constexpr char kSaveFileFilter[] = "Palm Database Files (*.pdb)|*.[pP][dD][bB]";

}  // namespace quon::sheet
