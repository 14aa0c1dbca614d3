#pragma once
// "Resize Image": the target size as percentages of the source, drawn to
// scale against the handheld screen. All state lives in ResizeModel; this
// window shows it and forwards what the user does.

#include <wx/dialog.h>

#include <cstdint>
#include <functional>

#include "converter/convert/engine/ResizeModel.h"

class wxCheckBox;
class wxComboBox;
class wxTextCtrl;
class wxWindow;

namespace quon::convert::ui {

class CResizeDlg : public wxDialog {
 public:
  // onOk receives the new target size when OK closes the dialog.
  CResizeDlg(wxWindow* parent, uint16_t sourceWidth, uint16_t sourceHeight, uint16_t targetWidth,
             uint16_t targetHeight, std::function<void(uint16_t, uint16_t)> onOk);

  const ResizeModel& Model() const { return model_; }
  // For tests: the same paths the user's actions take.
  void PickWidthForTesting(int index);
  void TypeWidthForTesting(const wxString& text);
  void SetForceForTesting(bool checked);
  void PressOkForTesting();
  wxWindow* TargetWidthField() const;
  wxWindow* WidthCombo() const;

 private:
  void ShowModel();
  void OnPaintArea(wxPaintEvent& event);
  void OnOk(wxCommandEvent& event);

  ResizeModel model_;
  std::function<void(uint16_t, uint16_t)> onOk_;
  bool showing_ = false;  // re-entrancy guard while texts are written
  wxWindow* area_ = nullptr;
  wxTextCtrl* sourceWidth_ = nullptr;
  wxTextCtrl* sourceHeight_ = nullptr;
  wxTextCtrl* targetWidth_ = nullptr;
  wxTextCtrl* targetHeight_ = nullptr;
  wxComboBox* widthCombo_ = nullptr;
  wxComboBox* heightCombo_ = nullptr;
  wxCheckBox* aspect_ = nullptr;
  wxCheckBox* force_ = nullptr;
};

}  // namespace quon::convert::ui
