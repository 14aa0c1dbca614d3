#pragma once
// "Add URL": the expansion options of an address being added or edited, on
// the page's configuration record. Whichever way it closes (OK, Cancel,
// Escape, the close box) the fields are stored, so the values typed last are
// the defaults of the next "Add URL"; the page acts only on OK.

#include <wx/dialog.h>

#include "converter/channels/UrlDialogForms.h"

class wxCheckBox;
class wxTextCtrl;

namespace quon::channels::ui {

class CAddURLDlg : public wxDialog {
 public:
  enum : int { kLinkDepthId = 1017, kMaxSizeId = 1018, kConstrainId = 1019, kDisallowId = 1021, kExpandLaterId = 1032 };

  // "Expand the website later" is offered only when allowed (not on the
  // Memory Card tab).
  CAddURLDlg(wxWindow* parent, quon::ConduitConfig& config, bool expandLaterAllowed);

  void EndModal(int code) override;

  quon::AddUrlFields Fields() const;
  wxTextCtrl* LinkDepthField() const { return linkDepth_; }
  wxTextCtrl* MaxSizeField() const { return maxSize_; }
  wxCheckBox* ConstrainBox() const { return constrain_; }
  wxCheckBox* DisallowBox() const { return disallow_; }
  wxCheckBox* ExpandLaterBox() const { return expandLater_; }

 private:
  quon::ConduitConfig& config_;
  bool expandLaterAllowed_;
  bool stored_ = false;
  wxTextCtrl* linkDepth_ = nullptr;
  wxTextCtrl* maxSize_ = nullptr;
  wxCheckBox* constrain_ = nullptr;
  wxCheckBox* disallow_ = nullptr;
  wxCheckBox* expandLater_ = nullptr;
};

}  // namespace quon::channels::ui
