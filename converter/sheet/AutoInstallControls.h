#pragma once
// The "Auto Install" check box and HotSync user list that the image and video
// pages both carry: filled from the HotSync layer, restored from the saved
// choice.

#include <optional>
#include <string>

class wxCheckBox;
class wxChoice;

namespace quon::sheet {

class CConverterController;

// The HotSync users in their own order; none without the HotSync layer.
void FillHotSyncUsers(wxChoice& users, const CConverterController* controller);

// Selects the saved user and sets Auto Install as saved, unless that user is
// gone (then Auto Install comes up off); without the HotSync layer both
// controls are disabled.
void RestoreAutoInstallControls(wxCheckBox& autoInstall, wxChoice& users, const CConverterController* controller,
                                bool savedAutoInstall, const std::optional<std::string>& savedUser);

}  // namespace quon::sheet
