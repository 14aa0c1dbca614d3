/*
 * Builds the wxWidgets panel of the image conversion page and implements IImagePage for the
 * engine. User actions (open, drop, save, resize, scroll, radio and check box clicks) become calls
 * on engine_ and on the ImagePageModel rules. The engine answers through ShowMessage, SetProgress,
 * BusyOn/BusyOff and the size and preview methods, reaching the window thread through PostToUi.
 * Control state goes to SettingsStore as a packed word plus a user name and is read back in
 * Create. Every other method uses controls that Create builds, so Create must run first.
 */
#include "converter/convert/ui/ImageControlPage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dnd.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include "converter/convert/ui/ResizeDialog.h"
#include "converter/sheet/AutoInstallControls.h"
#include "converter/sheet/ConverterController.h"
#include "converter/sheet/PageLayout.h"
#include "converter/sheet/DibPreviewCtrl.h"
#include "converter/sheet/PageFiles.h"
#include "converter/sheet/UiDialogs.h"
#include "platform/settings/SettingsStore.h"

namespace quon::convert::ui {

namespace {

// These label and id arrays are indexed by radio index, in the same order that ColourModeFromIndex
// and the packed word use.
constexpr const char* kColourLabels[kColourModeCount] = {"Black + White", "4 Gray", "16 Gray", "256 Color",
                                                         "16 Bit Color"};
constexpr int kColourIds[kColourModeCount] = {CImageControlPage::kBlackWhiteId, CImageControlPage::k4GrayId,
                                              CImageControlPage::k16GrayId, CImageControlPage::k256ColorId,
                                              CImageControlPage::k16BitId};
constexpr const char* kCompressionLabels[kCompressionCount] = {
    "No Compression", "Standard Compression",
    "High Compression (QuonViewer 5.2 or better required)"};
constexpr int kCompressionIds[kCompressionCount] = {CImageControlPage::kNoCompressionId,
                                                    CImageControlPage::kStandardCompressionId,
                                                    CImageControlPage::kHighCompressionId};

// Text crosses to the engine and settings as UTF-8.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

long IconStyle(ImageIcon icon) {
  return wxOK | (icon == ImageIcon::kError ? wxICON_ERROR : wxICON_INFORMATION);
}

}  // namespace

CImageControlPage::~CImageControlPage() = default;

bool CImageControlPage::Create(wxWindow* parent, sheet::CConverterController* controller,
                               SettingsStore* settings, std::function<wxDropTarget*()> makeDropTarget) {
  controller_ = controller;
  settings_ = settings;
  if (!wxPanel::Create(parent, wxID_ANY)) return false;
  BuildControls(makeDropTarget);
  progress_->SetRange(100);
  // These defaults are set before RestoreControls, which overrides them with saved values when
  // settings hold a control word.
  SelectColourIndex(2);
  SelectCompressionIndex(1);
  previewCheck_->SetValue(true);
  autoInstall_->SetValue(false);
  sheet::FillHotSyncUsers(*users_, controller_);
  RestoreControls();
  return true;
}

void CImageControlPage::BuildControls(const std::function<wxDropTarget*()>& makeDropTarget) {
  const int gap = sheet::PageGap(this);
  SetMinSize(wxDLG_UNIT(this, wxSize(372, 249)));

  auto* outer = new wxStaticBoxSizer(wxHORIZONTAL, this, "Velmora Image");
  wxWindow* box = outer->GetStaticBox();
  auto* settingsColumn = new wxBoxSizer(wxVERTICAL);
  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  modes->Add(BuildColourModes(box), 0, wxEXPAND | wxRIGHT, gap);
  modes->Add(BuildCompressionModes(box), 1, wxEXPAND);
  settingsColumn->Add(modes, 0, wxEXPAND);
  settingsColumn->Add(BuildOutput(box), 1, wxEXPAND | wxTOP, gap);
  outer->Add(settingsColumn, 1, wxEXPAND | wxALL, gap / 2);
  outer->Add(BuildPreview(box), 0, wxEXPAND | wxALL, gap);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(BuildFileRows(), 0, wxEXPAND | wxALL, gap);
  sizer->Add(outer, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizer(sizer);
  // Binding comes last because it needs the scroll bars, fields and buttons already created.
  BindControls(makeDropTarget);
}

wxSizer* CImageControlPage::BuildFileRows() {
  const int gap = sheet::PageGap(this);
  auto* fileGrid = new wxFlexGridSizer(2, gap / 2, gap);
  fileGrid->AddGrowableCol(1);
  fileGrid->Add(new wxStaticText(this, wxID_ANY, "Image File:"));
  // A long path is ellipsized in the middle; LoadImage puts the full path in the tooltip.
  fileGrid->Add(path_ = new wxStaticText(this, kPathId, "", wxDefaultPosition, wxDefaultSize,
                                         wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE),
                1, wxEXPAND);
  fileGrid->Add(new wxStaticText(this, wxID_ANY, "Image Size:"));
  fileGrid->Add(sourceSize_ = new wxStaticText(this, kSourceSizeId, ""));
  return fileGrid;
}

wxSizer* CImageControlPage::BuildColourModes(wxWindow* box) {
  auto* colourBox = new wxStaticBoxSizer(wxVERTICAL, box, "Color Mode");
  for (int i = 0; i < kColourModeCount; ++i) {
    colour_[i] = new wxRadioButton(colourBox->GetStaticBox(), kColourIds[i], kColourLabels[i],
                                   wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    colourBox->Add(colour_[i], 0, wxALL, 2);
    colour_[i]->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
      // The preview is rendered in the selected colour mode, so changing mode redraws it.
      if (previewCheck_->GetValue()) RefreshPreview();
    });
  }
  return colourBox;
}

wxSizer* CImageControlPage::BuildCompressionModes(wxWindow* box) {
  auto* compressionBox = new wxStaticBoxSizer(wxVERTICAL, box, "Compression Mode");
  for (int i = 0; i < kCompressionCount; ++i) {
    compression_[i] = new wxRadioButton(compressionBox->GetStaticBox(), kCompressionIds[i],
                                        kCompressionLabels[i], wxDefaultPosition, wxDefaultSize,
                                        i == 0 ? wxRB_GROUP : 0);
    compressionBox->Add(compression_[i], 0, wxALL, 2);
  }
  return compressionBox;
}

wxStaticBoxSizer* CImageControlPage::BuildOutput(wxWindow* box) {
  const int gap = sheet::PageGap(this);
  auto* outputBox = new wxStaticBoxSizer(wxVERTICAL, box, "Output");
  wxWindow* ob = outputBox->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, gap / 2, gap);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Image name:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(name_ = new wxTextCtrl(ob, kNameId), 1, wxEXPAND);
  // The cap of 31 characters matches FitImageName, which cuts a loaded title before ChangeValue.
  name_->SetMaxLength(kImageNameMaxChars);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Image Size:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
  sizeRow->Add(targetSize_ = new wxStaticText(ob, kTargetSizeId, ""), 1, wxALIGN_CENTER_VERTICAL);
  sizeRow->Add(resize_ = new wxButton(ob, kResizeId, "Resize"));
  resize_->Disable();
  grid->Add(sizeRow, 1, wxEXPAND);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Serial #:"), 0, wxALIGN_CENTER_VERTICAL);
  serial_ = new wxTextCtrl(ob, kSerialId, "", wxDefaultPosition, wxDefaultSize, 0,
                           wxTextValidator(wxFILTER_DIGITS));
  // Ten digits cover the largest serial, 4294967295, that ParseSerial saturates to.
  serial_->SetMaxLength(10);
  grid->Add(serial_, 1, wxEXPAND);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Note:"));
  note_ = new wxTextCtrl(ob, kNoteId, "", wxDefaultPosition, wxDLG_UNIT(this, wxSize(-1, 40)),
                         wxTE_MULTILINE);
  grid->Add(note_, 1, wxEXPAND);
  outputBox->Add(grid, 1, wxEXPAND | wxALL, 2);
  outputBox->Add(progress_ = new wxGauge(ob, kProgressId, 100), 0, wxEXPAND | wxALL, 2);
  auto* installRow = new wxBoxSizer(wxHORIZONTAL);
  installRow->Add(autoInstall_ = new wxCheckBox(ob, kAutoInstallId, "Auto Install"), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  // wxCB_SORT lists the users alphabetically, so a selection is looked up by its text, not its
  // position.
  installRow->Add(users_ = new wxChoice(ob, kUsersId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                        wxCB_SORT),
                  1);
  outputBox->Add(installRow, 0, wxEXPAND | wxALL, 2);
  return outputBox;
}

wxSizer* CImageControlPage::BuildPreview(wxWindow* box) {
  const int gap = sheet::PageGap(this);
  auto* previewColumn = new wxBoxSizer(wxVERTICAL);
  auto* previewGrid = new wxFlexGridSizer(2, 0, 0);
  preview_ = new sheet::CDibPreviewCtrl(box, kPreviewId);
  // Each bar spans the 160-pixel preview window.
  vScroll_ = new wxScrollBar(box, kVScrollId, wxDefaultPosition, wxSize(-1, 160), wxSB_VERTICAL);
  hScroll_ = new wxScrollBar(box, kHScrollId, wxDefaultPosition, wxSize(160, -1), wxSB_HORIZONTAL);
  previewGrid->Add(preview_);
  previewGrid->Add(vScroll_, 0, wxEXPAND);
  previewGrid->Add(hScroll_, 0, wxEXPAND);
  previewColumn->Add(previewGrid, 0, wxALIGN_CENTER_HORIZONTAL);
  previewColumn->Add(previewCheck_ = new wxCheckBox(box, kPreviewCheckId, "Preview Velmora Image"),
                     0, wxTOP, gap);
  auto* noteText = new wxStaticText(box, wxID_ANY, "NOTE: Preview represents Palm device screen size.");
  noteText->Wrap(wxDLG_UNIT(this, wxSize(110, 0)).x);
  previewColumn->Add(noteText, 0, wxTOP, gap);
  // The preview check and both bars stay disabled until SetSourceSize and OnPreviewStep enable
  // them after a load.
  previewCheck_->Disable();
  hScroll_->Disable();
  vScroll_->Disable();
  return previewColumn;
}

void CImageControlPage::BindControls(const std::function<wxDropTarget*()>& makeDropTarget) {
  resize_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenResizeDialog(); });
  previewCheck_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnPreviewStep(); });
  // Top, bottom and end-of-scroll are ignored: GTK sends them around the
  // moves handled here.
  for (const auto& type : {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,
                           wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE}) {
    // Both bars share OnScroll, and the flag tells it which offset and side to use.
    hScroll_->Bind(type, [this](wxScrollEvent& e) { OnScroll(e, true); });
    vScroll_->Bind(type, [this](wxScrollEvent& e) { OnScroll(e, false); });
  }
  // GTK text fields take file drops as text; here they load the file.
  if (makeDropTarget) {
    // Each field gets its own drop target from the factory, because a window takes ownership of
    // the target it is given.
    for (wxTextCtrl* field : {name_, serial_, note_}) field->SetDropTarget(makeDropTarget());
  }
}

void CImageControlPage::SelectColourIndex(int index) {
  if (index >= 0 && index < kColourModeCount) colour_[index]->SetValue(true);
}

void CImageControlPage::SelectCompressionIndex(int index) {
  if (index >= 0 && index < kCompressionCount) compression_[index]->SetValue(true);
}

int CImageControlPage::ColourIndex() const {
  for (int i = 0; i < kColourModeCount; ++i) {
    if (colour_[i]->GetValue()) return i;
  }
  return -1;
}

int CImageControlPage::CompressionIndex() const {
  for (int i = 0; i < kCompressionCount; ++i) {
    if (compression_[i]->GetValue()) return i;
  }
  return -1;
}

void CImageControlPage::RestoreControls() {
  ImageControls controls;
  std::optional<std::string> savedUser;
  // Without a store or a saved word, the ImageControls defaults apply. An out-of-range field was
  // already replaced by its default in UnpackImageControls.
  if (settings_ != nullptr) {
    if (auto word = settings_->ReadDword(kSettingImageControls)) {
      controls = UnpackImageControls(*word);
    }
    savedUser = settings_->ReadString(kSettingImageAutoInstallUser);
  }
  SelectColourIndex(controls.colourIndex);
  SelectCompressionIndex(controls.compressionIndex);
  previewCheck_->SetValue(controls.preview);
  sheet::RestoreAutoInstallControls(*autoInstall_, *users_, controller_, controls.autoInstall, savedUser);
}

void CImageControlPage::SaveSettings(SettingsStore& settings) {
  ImageControls controls;
  // A group with no checked radio is saved as index 0.
  controls.colourIndex = std::max(ColourIndex(), 0);
  controls.compressionIndex = std::max(CompressionIndex(), 0);
  controls.preview = previewCheck_->GetValue();
  controls.autoInstall = autoInstall_->GetValue();
  settings.WriteDword(kSettingImageControls, PackImageControls(controls));
  // The user name is stored only when auto install is on; otherwise an empty string is stored.
  settings.WriteString(kSettingImageAutoInstallUser,
                       controls.autoInstall ? Utf8(users_->GetStringSelection()) : std::string());
}

void CImageControlPage::OnActivated() {
  controller_->SetSheetButtonTexts("Open", "Save", "Exit");
  // Save is enabled only once an image is loaded.
  controller_->EnableSheetButtons(true, engine_->IsLoaded(), true);
}

void CImageControlPage::OnOpen() {
  if (controller_->IsBusy()) return;
  if (const auto parts = sheet::AskFileToOpen(OpenFileFilter(), this)) {
    // The engine receives the full file name and the extension apart.
    LoadImage(parts->path, parts->name + parts->extension, parts->extension);
  }
}

void CImageControlPage::LoadImage(const std::string& path, const std::string& fileName,
                                  const std::string& extension) {
  sheet::OpenOnPage(*controller_, path, fileName, extension, [this](const sheet::OpenedFile& file) {
    // A non-zero status returns before any field changes, so a failed load leaves the previous
    // image and its fields in place.
    const int status = engine_->LoadSource(file.path, file.fileName, file.extension);
    if (status != 0) return status;
    // The target file name stays empty until the save dialog supplies it.
    engine_->SetTargetNames(file.folder, "", file.title);
    // Cut to what the field holds: GTK empties a field given more.
    name_->ChangeValue(wxString::FromUTF8(FitImageName(file.title)));
    path_->SetLabel(wxString::FromUTF8(file.path));
    path_->SetToolTip(wxString::FromUTF8(file.path));
    note_->ChangeValue("");
    serial_->ChangeValue("");
    resize_->Enable();
    return 0;
  });
}

void CImageControlPage::OnSave() {
  // Save is ignored while the sheet is busy, during a conversion, or with no image loaded.
  if (controller_->IsBusy() || engine_->IsRunning() || !engine_->IsLoaded()) return;
  const std::string imageName = Utf8(name_->GetValue());
  const std::string note = RemoveCarriageReturns(Utf8(note_->GetValue()));
  // The name and note are checked before the file dialog, so an invalid entry never asks for a
  // file.
  if (const auto problem = CheckBeforeSave(imageName, note)) {
    ShowMessage(problem->text, problem->title, problem->icon);
    return;
  }
  const auto target = sheet::AskFileToSave(engine_->GetTargetFolder(), imageName, this);
  if (!target) return;
  // The engine converts into the target folder and file name, so these must be set before
  // StartConversion.
  engine_->SetTargetNames(target->folder, target->name + target->extension, imageName);

  ConversionRequest request;
  request.mode = ColourModeFromIndex(ColourIndex());
  request.compression = CompressionFromIndex(CompressionIndex());
  request.serialText = Utf8(serial_->GetValue());
  request.note = note;
  // A disabled auto-install box counts as unchecked, even when it holds a check.
  request.autoInstall = autoInstall_->IsEnabled() && autoInstall_->GetValue();
  request.user = Utf8(users_->GetStringSelection());
  // The status is not checked here: the engine shows its own boxes, and the IsRunning guard above
  // covers kConversionRunning.
  engine_->StartConversion(request);
}

void CImageControlPage::SetPreviewChecked(bool checked) {
  previewCheck_->SetValue(checked);
  OnPreviewStep();
}

void CImageControlPage::OpenResizeDialog() {
  if (!engine_->IsLoaded() || controller_->IsBusy()) return;
  CResizeDlg dialog(this, engine_->SourceWidth(), engine_->SourceHeight(), engine_->TargetWidth(),
                    engine_->TargetHeight(),
                    [this](uint16_t w, uint16_t h) { engine_->SetTargetSize(w, h); });
  dialog.ShowModal();
}

// ---- IImagePage ----

void CImageControlPage::ShowMessage(const std::string& text, const std::string& title, ImageIcon icon) {
  sheet::ShowMessageBox(text, title, IconStyle(icon), this);
}

void CImageControlPage::Beep() { wxBell(); }

// The gauge range is 100, so out-of-range percents are clamped to the ends.
void CImageControlPage::SetProgress(int percent) { progress_->SetValue(std::clamp(percent, 0, 100)); }

void CImageControlPage::BusyOn() { controller_->BeginBusy(); }

void CImageControlPage::BusyOff() {
  // The gauge is reset before the busy state ends, so the page is never idle with a stale bar.
  progress_->SetValue(0);
  controller_->EndBusy();
}

void CImageControlPage::SetSourceSize(uint16_t width, uint16_t height) {
  sourceSize_->SetLabel(wxString::Format("%d x %d", width, height));
  // The preview check becomes usable once a source image exists.
  previewCheck_->Enable();
}

void CImageControlPage::UpdateSizeDisplay(uint16_t width, uint16_t height) {
  // The offsets are reset because a new size can make the old ones exceed the new maximum.
  hOffset_ = vOffset_ = 0;
  targetSize_->SetLabel(wxString::Format("%d x %d", width, height));
  // A range of at least 160 makes the thumb fill the bar for small images. A 500-pixel side gives
  // thumb positions 0 to 340, the same as ScrollMax(500).
  hScroll_->SetScrollbar(0, kPreviewWindow, std::max<int>(width, kPreviewWindow), kPreviewWindow);
  vScroll_->SetScrollbar(0, kPreviewWindow, std::max<int>(height, kPreviewWindow), kPreviewWindow);
  OnPreviewStep();
}

void CImageControlPage::OnPreviewStep() {
  if (!previewCheck_->GetValue()) {
    hScroll_->Disable();
    vScroll_->Disable();
    preview_->Clear();
    return;
  }
  // A bar is enabled only when its target side is longer than the 160-pixel window.
  hScroll_->Enable(engine_->TargetWidth() > kPreviewWindow);
  vScroll_->Enable(engine_->TargetHeight() > kPreviewWindow);
  RefreshPreview();
}

void CImageControlPage::RefreshPreview() {
  if (!previewCheck_->GetValue()) return;
  CImageWrapper* image = engine_->CurrentImage();
  BitmapInfoHeader header;
  PreviewBuffer pixels;
  // A missing image, a failed render or a rejected bitmap each leaves the preview cleared instead
  // of stale.
  if (image == nullptr ||
      ImageEngine_makePreview(image, static_cast<uint32_t>(hOffset_),
                                    static_cast<uint32_t>(vOffset_), kPreviewWindow, kPreviewWindow,
                                    ColourModeFromIndex(ColourIndex()), &header, &pixels) != 0 ||
      preview_->SetImage(header, std::move(pixels)) != 0) {
    preview_->Clear();
  }
}

void CImageControlPage::OnScroll(wxScrollEvent& event, bool horizontal) {
  const wxEventType type = event.GetEventType();
  ScrollAction action = ScrollAction::kIgnored;
  if (type == wxEVT_SCROLL_LINEUP) action = ScrollAction::kLineUp;
  else if (type == wxEVT_SCROLL_LINEDOWN) action = ScrollAction::kLineDown;
  else if (type == wxEVT_SCROLL_PAGEUP) action = ScrollAction::kPageUp;
  else if (type == wxEVT_SCROLL_PAGEDOWN) action = ScrollAction::kPageDown;
  else if (type == wxEVT_SCROLL_THUMBTRACK || type == wxEVT_SCROLL_THUMBRELEASE) action = ScrollAction::kThumb;
  // Only the six bound event types map to an action; any other type returns here.
  if (action == ScrollAction::kIgnored) return;
  const int size = horizontal ? engine_->TargetWidth() : engine_->TargetHeight();
  int& offset = horizontal ? hOffset_ : vOffset_;
  offset = ScrollStep(action, offset, size, event.GetPosition());
  (horizontal ? hScroll_ : vScroll_)->SetThumbPosition(offset);
  RefreshPreview();
}

void CImageControlPage::SetScaling(bool scaling) {
  // Repeated calls with the same state return early, so each wxBeginBusyCursor pairs with exactly
  // one wxEndBusyCursor.
  if (scaling == scaling_) return;
  scaling_ = scaling;
  if (scaling) {
    wxBeginBusyCursor();
    Disable();
  } else {
    Enable();
    wxEndBusyCursor();
  }
}

// CallAfter queues the call on the window's event loop, which is what lets the worker thread post
// results here.
void CImageControlPage::PostToUi(std::function<void()> call) { CallAfter(std::move(call)); }

}  // namespace quon::convert::ui
