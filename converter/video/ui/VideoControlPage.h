#pragma once
// "Convert Video": open an AVI or QuickTime file, choose colour mode,
// playback, output rate, skip rate, maximum size, name and Auto Install, and
// save it as a handheld video database while the progress dialog shows the
// conversion. The page holds no video: CVideoEngine does, and reaches the
// page only through IVideoUi, which this page implements.

#include <wx/panel.h>

#include <functional>
#include <optional>
#include <string>

#include "converter/sheet/SheetPage.h"
#include "converter/video/engine/VideoEngine.h"
#include "converter/video/engine/VideoUi.h"

class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxDropTarget;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class wxSizer;
class wxStaticBoxSizer;

namespace quon {
class SettingsStore;
}
namespace quon::sheet {
class CConverterController;
class CDibPreviewCtrl;
}

namespace quon::video::ui {

class CVideoProgressDlg;

class CVideoControlPage : public wxPanel, public sheet::ISheetPage, public IVideoUi {
 public:
  // The controls' ids. They repeat across pages: controls are never looked
  // up by id.
  enum : int {
    kPathId = 1001, kLengthId = 1008, kRateId = 1011,
    k4GrayId = 1004, k16GrayId = 1005, k256ColorId = 1006, k16BitId = 1097,
    kRepeatId = 1016, kOnceId = 1017,
    kPreviewId = 1045, kNameId = 1029, kOutputRateId = 1021, kSkipRateId = 1026,
    kSizeId = 1024, kMaxSizeId = 1020, kPreviewCheckId = 1046,
    kAutoInstallId = 1055, kUsersId = 1056,
  };

  CVideoControlPage() = default;
  ~CVideoControlPage() override;

  // Two steps: the engine binds to the page object before its window exists.
  void AttachEngine(CVideoEngine* engine) { engine_ = engine; }
  bool Create(wxWindow* parent, sheet::CConverterController* controller, SettingsStore* settings,
              std::function<wxDropTarget*()> makeDropTarget);

  // Opens a file: busy state, the engine's open, then the names shown. 0 or
  // the engine's error (already reported).
  int LoadVideo(const std::string& path, const std::string& fileName, const std::string& extension) override;

  // ISheetPage
  wxWindow* PageWindow() override { return this; }
  void OnActivated() override;
  void OnOpen() override;
  void OnSave() override;
  void SaveSettings(SettingsStore& settings) override;

  // IVideoUi
  void PostToUi(std::function<void()> call) override;
  void ShowMessage(const std::string& text, const std::string& title, VideoIcon icon,
                   bool ownerless) override;
  bool AskYesNo(const std::string& text, const std::string& title) override;
  void BeginBusy() override;
  void EndBusy() override;
  void ShowSourceInfo(const std::string& rate, const std::string& length) override;
  void SetRateList(const std::vector<std::string>& entries, int selected) override;
  void SetSizeText(const std::string& text) override;
  std::string MaxSizeText() override;
  void ShowPreview(const BitmapInfoHeader& header, std::vector<uint16_t> pixels) override;
  void ClearPreview() override;
  int RunProgressDialog(int64_t maximum) override;
  bool IsProgressModal() override;
  void EndProgressDialog(int code) override;
  void SetProgressCaption(const std::string& caption) override;
  void SetProgressPosition(int64_t position) override;
  void EnableStop(bool enabled) override;

  // Read by tests.
  sheet::CDibPreviewCtrl* Preview() const { return preview_; }
  wxTextCtrl* NameField() const { return name_; }
  wxStaticText* PathLabel() const { return path_; }
  wxStaticText* LengthLabel() const { return length_; }
  wxStaticText* RateLabel() const { return rate_; }
  wxStaticText* SizeLabel() const { return size_; }
  wxComboBox* OutputRate() const { return outputRate_; }
  wxChoice* SkipRate() const { return skipRate_; }
  wxComboBox* MaxSize() const { return maxSize_; }
  wxCheckBox* PreviewCheck() const { return previewCheck_; }
  wxCheckBox* AutoInstallCheck() const { return autoInstall_; }
  wxChoice* Users() const { return users_; }
  // The progress dialog while a conversion runs, else null.
  CVideoProgressDlg* ProgressDialog() const { return progress_; }
  void SelectColourIndex(int index);
  void SelectPlaybackIndex(int index);
  int ColourIndex() const;
  int PlaybackIndex() const;
  // The open-file dialog's filter for the readers whose support started.
  std::string OpenFilter() const;

 private:
  // The page's controls, group by group.
  void BuildControls(const std::function<wxDropTarget*()>& makeDropTarget);
  wxSizer* BuildFileRows();
  wxSizer* BuildColourModes(wxWindow* box);
  wxSizer* BuildPlaybackModes(wxWindow* box);
  wxStaticBoxSizer* BuildOutput(wxWindow* box);
  wxSizer* BuildAutoInstall(wxWindow* box);
  wxSizer* BuildPreview(wxWindow* box);
  void RestoreControls();

  CVideoEngine* engine_ = nullptr;
  sheet::CConverterController* controller_ = nullptr;
  SettingsStore* settings_ = nullptr;
  CVideoProgressDlg* progress_ = nullptr;
  std::optional<int> pendingEnd_;  // asked for before the dialog's loop ran

  wxStaticText* path_ = nullptr;
  wxStaticText* length_ = nullptr;
  wxStaticText* rate_ = nullptr;
  wxRadioButton* colour_[4] = {};
  wxRadioButton* playback_[2] = {};
  sheet::CDibPreviewCtrl* preview_ = nullptr;
  wxTextCtrl* name_ = nullptr;
  wxComboBox* outputRate_ = nullptr;
  wxChoice* skipRate_ = nullptr;
  wxStaticText* size_ = nullptr;
  wxComboBox* maxSize_ = nullptr;
  wxCheckBox* previewCheck_ = nullptr;
  wxCheckBox* autoInstall_ = nullptr;
  wxChoice* users_ = nullptr;
};

}  // namespace quon::video::ui
