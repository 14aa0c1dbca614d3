#pragma once
// "Convert Image": open an image, choose colour mode, compression, name,
// serial number and note, preview the handheld result at 160 x 160, resize,
// and save it as a handheld image database, optionally queued for a HotSync
// user. The page holds no image: CImageEngine, its job, does, and reaches
// the page only through IImagePage, which this page implements.

#include <wx/panel.h>

#include <functional>
#include <string>

#include "converter/convert/engine/ImageJob.h"
#include "converter/convert/engine/ImagePageModel.h"
#include "converter/convert/engine/ImageUi.h"
#include "converter/sheet/SheetPage.h"

class wxCheckBox;
class wxChoice;
class wxDropTarget;
class wxGauge;
class wxRadioButton;
class wxScrollBar;
class wxScrollEvent;
class wxStaticText;
class wxTextCtrl;
class wxButton;
class wxSizer;
class wxStaticBoxSizer;

namespace quon {
class SettingsStore;
}
namespace quon::sheet {
class CConverterController;
class CDibPreviewCtrl;
}

namespace quon::convert::ui {

class CImageControlPage : public wxPanel, public sheet::ISheetPage, public IImagePage {
 public:
  // Window ids of the page's controls.
  enum : int {
    kPathId = 1001, kSourceSizeId = 1002, kTargetSizeId = 1013,
    kBlackWhiteId = 1011, k4GrayId = 1004, k16GrayId = 1005, k256ColorId = 1006, k16BitId = 1097,
    kNoCompressionId = 1007, kStandardCompressionId = 1008, kHighCompressionId = 1009,
    kNameId = 1029, kSerialId = 1047, kNoteId = 1053, kResizeId = 1068, kProgressId = 1070,
    kAutoInstallId = 1055, kUsersId = 1056, kPreviewId = 1076, kPreviewCheckId = 1072,
    kHScrollId = 1074, kVScrollId = 1075,
  };

  CImageControlPage() = default;
  ~CImageControlPage() override;

  // Two steps: the engine binds to the page object before its window exists.
  void AttachEngine(CImageEngine* engine) { engine_ = engine; }
  bool Create(wxWindow* parent, sheet::CConverterController* controller, SettingsStore* settings,
              std::function<wxDropTarget*()> makeDropTarget);

  // ISheetPage
  wxWindow* PageWindow() override { return this; }
  void OnActivated() override;
  void OnOpen() override;
  void OnSave() override;
  void SaveSettings(SettingsStore& settings) override;

  // IImagePage
  void ShowMessage(const std::string& text, const std::string& title, ImageIcon icon) override;
  void Beep() override;
  void SetProgress(int percent) override;
  void BusyOn() override;
  void BusyOff() override;
  void SetSourceSize(uint16_t width, uint16_t height) override;
  void UpdateSizeDisplay(uint16_t width, uint16_t height) override;
  void RefreshPreview() override;
  void LoadImage(const std::string& path, const std::string& fileName,
                 const std::string& extension) override;
  void SetScaling(bool scaling) override;
  void PostToUi(std::function<void()> call) override;

  // Read by tests and the sheet.
  sheet::CDibPreviewCtrl* Preview() const { return preview_; }
  wxTextCtrl* NameField() const { return name_; }
  wxTextCtrl* NoteField() const { return note_; }
  wxTextCtrl* SerialField() const { return serial_; }
  wxCheckBox* PreviewCheck() const { return previewCheck_; }
  wxCheckBox* AutoInstallCheck() const { return autoInstall_; }
  wxChoice* Users() const { return users_; }
  wxScrollBar* HScroll() const { return hScroll_; }
  wxScrollBar* VScroll() const { return vScroll_; }
  wxGauge* Progress() const { return progress_; }
  wxButton* ResizeButton() const { return resize_; }
  wxStaticText* SourceSizeLabel() const { return sourceSize_; }
  wxStaticText* TargetSizeLabel() const { return targetSize_; }
  wxStaticText* PathLabel() const { return path_; }
  void SelectColourIndex(int index);
  void SelectCompressionIndex(int index);
  int ColourIndex() const;
  int CompressionIndex() const;
  // The preview check box as the user clicks it.
  void SetPreviewChecked(bool checked);
  void OpenResizeDialog();

 private:
  // The page's controls, group by group, then their events.
  void BuildControls(const std::function<wxDropTarget*()>& makeDropTarget);
  wxSizer* BuildFileRows();
  wxSizer* BuildColourModes(wxWindow* box);
  wxSizer* BuildCompressionModes(wxWindow* box);
  wxStaticBoxSizer* BuildOutput(wxWindow* box);
  wxSizer* BuildPreview(wxWindow* box);
  void BindControls(const std::function<wxDropTarget*()>& makeDropTarget);
  void RestoreControls();
  void OnPreviewStep();
  void OnScroll(wxScrollEvent& event, bool horizontal);

  CImageEngine* engine_ = nullptr;
  sheet::CConverterController* controller_ = nullptr;
  SettingsStore* settings_ = nullptr;
  int hOffset_ = 0;
  int vOffset_ = 0;
  bool scaling_ = false;

  wxStaticText* path_ = nullptr;
  wxStaticText* sourceSize_ = nullptr;
  wxStaticText* targetSize_ = nullptr;
  wxRadioButton* colour_[kColourModeCount] = {};
  wxRadioButton* compression_[kCompressionCount] = {};
  wxTextCtrl* name_ = nullptr;
  wxTextCtrl* serial_ = nullptr;
  wxTextCtrl* note_ = nullptr;
  wxButton* resize_ = nullptr;
  wxGauge* progress_ = nullptr;
  wxCheckBox* autoInstall_ = nullptr;
  wxChoice* users_ = nullptr;
  sheet::CDibPreviewCtrl* preview_ = nullptr;
  wxCheckBox* previewCheck_ = nullptr;
  wxScrollBar* hScroll_ = nullptr;
  wxScrollBar* vScroll_ = nullptr;
};

}  // namespace quon::convert::ui
