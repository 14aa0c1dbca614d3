/*
 * Fills the HotSync user choice from the controller and applies a restored saved choice to the
 * Auto Install check box and that list. FillHotSyncUsers must run first, because the restore reads
 * the user names back out of the choice.
 */
#include "converter/sheet/AutoInstallControls.h"

#include <wx/checkbox.h>
#include <wx/choice.h>

#include <vector>

#include "converter/sheet/ConverterController.h"
#include "converter/sheet/PageRules.h"

namespace quon::sheet {

void FillHotSyncUsers(wxChoice& users, const CConverterController* controller) {
  users.Clear();
  // With no controller or no install layer the choice stays empty.
  if (controller == nullptr || !controller->HasInstallAide()) return;
  const int count = controller->GetUserCount();
  for (int i = 0; i < count; ++i) {
    // A user whose name comes back empty is skipped, so choice positions need not match HotSync
    // indexes.
    if (auto name = controller->GetUser(i)) users.Append(wxString::FromUTF8(*name));
  }
}

void RestoreAutoInstallControls(wxCheckBox& autoInstall, wxChoice& users, const CConverterController* controller,
                                bool savedAutoInstall, const std::optional<std::string>& savedUser) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < users.GetCount(); ++i) names.emplace_back(users.GetString(i).utf8_str());
  const bool available = controller != nullptr && controller->HasInstallAide();
  const RestoredUser restored = RestoreAutoInstall(savedAutoInstall, savedUser, names, available);
  // A negative selection leaves the choice's current selection untouched.
  if (restored.selection >= 0) users.SetSelection(restored.selection);
  autoInstall.SetValue(restored.autoInstall);
  autoInstall.Enable(restored.autoInstallEnabled);
  // The user list follows the check box's enabled state.
  users.Enable(restored.autoInstallEnabled);
}

}  // namespace quon::sheet
