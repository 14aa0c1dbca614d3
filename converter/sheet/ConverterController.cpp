/*
 * Forwards button calls to the sheet window, keeps the busy flag on the window thread, and wraps
 * the optional HotSync install layer, answering -1 or nullopt without it.
 */
#include "converter/sheet/ConverterController.h"

namespace quon::sheet {

CConverterController::CConverterController(ISheetServices* sheet,
                                           std::unique_ptr<hotsync::InstallAide> aide)
    : sheet_(sheet), aide_(std::move(aide)) {}

CConverterController::~CConverterController() = default;

void CConverterController::EnableSheetButtons(bool open, bool save, bool exit) {
  sheet_->EnableButtons(open, save, exit);
}

void CConverterController::SetSheetButtonTexts(const char* open, const char* save,
                                               const char* exit) {
  sheet_->SetButtonTexts(open, save, exit);
}

void CConverterController::BeginBusy() {
  if (!sheet_->IsUiThread()) {
    // The posted call captures this, so the controller must outlive the queued call.
    sheet_->PostToUi([this] { BeginBusy(); });
    return;
  }
  // Repeated BeginBusy calls are no-ops, so ShowBusy(true) runs once per busy period.
  if (busy_) return;
  busy_ = true;
  sheet_->ShowBusy(true);
}

void CConverterController::EndBusy() {
  if (!sheet_->IsUiThread()) {
    sheet_->PostToUi([this] { EndBusy(); });
    return;
  }
  if (!busy_) return;
  sheet_->ShowBusy(false);
  busy_ = false;
}

// -1 tells "no install layer" apart from zero users.
int CConverterController::GetUserCount() const { return aide_ ? aide_->GetUserCount() : -1; }

std::optional<std::string> CConverterController::GetUser(int index) const {
  if (!aide_) return std::nullopt;
  return aide_->GetUserName(index);
}

int CConverterController::InstallFile(const std::string& user, const std::string& path) {
  return aide_ ? aide_->InstallFile(user, path) : -1;
}

}  // namespace quon::sheet
