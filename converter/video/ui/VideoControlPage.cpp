/*
 * A wxWidgets panel for the video page: it builds the controls, keeps the user's choices in the
 * settings store, and hands files and conversion requests to engine_. Create builds everything and
 * sets defaults before RestoreControls, so saved choices win over the defaults. OnOpen and
 * LoadVideo pass a chosen file to the engine through sheet::OpenOnPage. OnSave checks the name and
 * the output rate, asks for a target and starts the conversion. The IVideoUi methods are how the
 * engine reports back. progress_ is non-null only while RunProgressDialog runs, and pendingEnd_
 * holds an end code that comes before the dialog's modal loop has started.
 */
#include "converter/video/ui/VideoControlPage.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dnd.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "converter/sheet/AutoInstallControls.h"
#include "converter/sheet/ConverterController.h"
#include "converter/sheet/PageLayout.h"
#include "converter/sheet/DibPreviewCtrl.h"
#include "converter/sheet/PageFiles.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/video/engine/VideoPageModel.h"
#include "converter/video/engine/VideoTexts.h"
#include "converter/video/ui/VideoProgressDlg.h"
#include "platform/settings/SettingsStore.h"
#include "platform/text/CaseInsensitivePattern.h"

namespace quon::video::ui {

namespace {

// Parallel to kColourIds: index i is the colour index that SelectColourIndex, ColourIndex and the
// saved settings use for colour_[i].
constexpr const char* kColourLabels[4] = {"4 Gray", "16 Gray", "256 Color", "16 Bit Color"};
constexpr int kColourIds[4] = {CVideoControlPage::k4GrayId, CVideoControlPage::k16GrayId,
                               CVideoControlPage::k256ColorId, CVideoControlPage::k16BitId};
constexpr const char* kPlaybackLabels[2] = {"Repeat Video", "Play Video Once"};
constexpr int kPlaybackIds[2] = {CVideoControlPage::kRepeatId, CVideoControlPage::kOnceId};
// MaxSizeText returns the combo's text unchanged, leading spaces included. Create selects the
// first entry.
constexpr const char* kMaxSizes[] = {"7168", "6144", "5120", "4096", "3072", "2048", "1024", "  512", "  256", "  128"};
// OnSave parses the selected text with SkipRateFromText; entry 0 is the default selection.
constexpr const char* kSkipRates[] = {"None", "1 sec", "2 sec", "5 sec"};

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Informational and any other icon fall to the default branch; every style has a single OK button.
long IconStyle(VideoIcon icon) {
  switch (icon) {
    case VideoIcon::kError: return wxOK | wxICON_ERROR;
    case VideoIcon::kWarning: return wxOK | wxICON_WARNING;
    default: return wxOK | wxICON_INFORMATION;
  }
}

// A fixed-size sunken label that shortens long text in the middle, so both ends of a path stay
// visible.
wxStaticText* SunkenText(wxWindow* parent, int id, const wxSize& size = wxDefaultSize) {
  return new wxStaticText(parent, id, "", wxDefaultPosition, size,
                          wxBORDER_SUNKEN | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
}

}  // namespace

CVideoControlPage::~CVideoControlPage() = default;

bool CVideoControlPage::Create(wxWindow* parent, sheet::CConverterController* controller,
                               SettingsStore* settings, std::function<wxDropTarget*()> makeDropTarget) {
  controller_ = controller;
  settings_ = settings;
  // The panel must exist before BuildControls, because every control is created as its child.
  if (!wxPanel::Create(parent, wxID_ANY)) return false;
  BuildControls(makeDropTarget);
  maxSize_->SetSelection(0);
  outputRate_->SetSelection(0);
  skipRate_->SetSelection(0);
  SelectColourIndex(VideoControls{}.colourIndex);
  SelectPlaybackIndex(VideoControls{}.playbackIndex);
  previewCheck_->SetValue(true);
  autoInstall_->SetValue(false);
  // Filled before RestoreControls so that a saved user name can be selected in the list.
  sheet::FillHotSyncUsers(*users_, controller_);
  RestoreControls();
  return true;
}

void CVideoControlPage::BuildControls(const std::function<wxDropTarget*()>& makeDropTarget) {
  const int gap = sheet::PageGap(this);
  // Dialog units, so the minimum size grows with the system font.
  SetMinSize(wxDLG_UNIT(this, wxSize(372, 249)));

  // Controls inside are parented to the static box window, as wxStaticBoxSizer expects.
  auto* outer = new wxStaticBoxSizer(wxHORIZONTAL, this, "Velmora Video");
  wxWindow* box = outer->GetStaticBox();
  auto* settingsColumn = new wxBoxSizer(wxVERTICAL);
  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  modes->Add(BuildColourModes(box), 1, wxEXPAND | wxRIGHT, gap);
  modes->Add(BuildPlaybackModes(box), 1, wxEXPAND);
  settingsColumn->Add(modes, 0, wxEXPAND);
  settingsColumn->Add(BuildOutput(box), 0, wxEXPAND | wxTOP, gap);
  settingsColumn->AddStretchSpacer();
  settingsColumn->Add(BuildAutoInstall(box), 0, wxEXPAND | wxTOP, gap);
  outer->Add(settingsColumn, 1, wxEXPAND | wxALL, gap / 2);
  outer->Add(BuildPreview(box), 0, wxEXPAND | wxALL, gap);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(BuildFileRows(), 0, wxEXPAND | wxALL, gap);
  sizer->Add(outer, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizer(sizer);

  // GTK text fields take file drops as text; here they open the file.
  if (makeDropTarget) {
    name_->SetDropTarget(makeDropTarget());
  }
}

wxSizer* CVideoControlPage::BuildFileRows() {
  const int gap = sheet::PageGap(this);
  // Four columns. The first row is a label, the growable path label and two spacers; the second
  // row holds only the length label and its row.
  auto* fileGrid = new wxFlexGridSizer(4, gap / 2, gap);
  fileGrid->AddGrowableCol(1);
  fileGrid->Add(new wxStaticText(this, wxID_ANY, "Video File:"), 0, wxALIGN_CENTER_VERTICAL);
  fileGrid->Add(path_ = SunkenText(this, kPathId), 1, wxEXPAND);
  fileGrid->AddSpacer(0);
  fileGrid->AddSpacer(0);
  fileGrid->Add(new wxStaticText(this, wxID_ANY, "Length:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* lengthRow = new wxBoxSizer(wxHORIZONTAL);
  lengthRow->Add(length_ = SunkenText(this, kLengthId, wxDLG_UNIT(this, wxSize(58, 11))), 0, wxALIGN_CENTER_VERTICAL);
  lengthRow->Add(new wxStaticText(this, wxID_ANY, "Frames / sec:"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 2 * gap);
  lengthRow->Add(rate_ = SunkenText(this, kRateId, wxDLG_UNIT(this, wxSize(30, 11))), 0,
                 wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  fileGrid->Add(lengthRow);
  return fileGrid;
}

wxSizer* CVideoControlPage::BuildColourModes(wxWindow* box) {
  auto* colourBox = new wxStaticBoxSizer(wxVERTICAL, box, "Color Mode");
  for (int i = 0; i < 4; ++i) {
    // wxRB_GROUP on the first button starts a new group, so the four colour buttons exclude one
    // another but not the playback buttons.
    colour_[i] = new wxRadioButton(colourBox->GetStaticBox(), kColourIds[i], kColourLabels[i], wxDefaultPosition,
                                   wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    colourBox->Add(colour_[i], 0, wxALL, 2);
  }
  return colourBox;
}

wxSizer* CVideoControlPage::BuildPlaybackModes(wxWindow* box) {
  auto* playbackBox = new wxStaticBoxSizer(wxVERTICAL, box, "Playback Mode");
  for (int i = 0; i < 2; ++i) {
    playback_[i] = new wxRadioButton(playbackBox->GetStaticBox(), kPlaybackIds[i], kPlaybackLabels[i],
                                     wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    playbackBox->Add(playback_[i], 0, wxALL, 2);
  }
  return playbackBox;
}

wxStaticBoxSizer* CVideoControlPage::BuildOutput(wxWindow* box) {
  const int gap = sheet::PageGap(this);
  auto* outputBox = new wxStaticBoxSizer(wxVERTICAL, box, "Output");
  wxWindow* ob = outputBox->GetStaticBox();
  const wxSize listWidth = wxDLG_UNIT(this, wxSize(48, -1));
  // Four columns: column 1 grows and holds the name field, with spacers filling the rest of the
  // first row; the later rows pair two labelled controls each.
  auto* grid = new wxFlexGridSizer(4, gap / 2, gap);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Video name:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(name_ = new wxTextCtrl(ob, kNameId), 1, wxEXPAND);
  grid->AddSpacer(0);
  grid->AddSpacer(0);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Frames / sec:"), 0, wxALIGN_CENTER_VERTICAL);
  // A single "0" entry gives Create something to select before the engine fills the list through
  // SetRateList.
  const wxString initialRates[] = {"0"};
  // Filled in numeric order by the engine; a sorted list would put 120 before 15.
  outputRate_ = new wxComboBox(ob, kOutputRateId, "", wxDefaultPosition, listWidth, 1, initialRates, wxCB_DROPDOWN);
  grid->Add(outputRate_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Skip rate:"), 0, wxALIGN_CENTER_VERTICAL);
  skipRate_ = new wxChoice(ob, kSkipRateId, wxDefaultPosition, listWidth);
  for (const char* rate : kSkipRates) skipRate_->Append(rate);
  grid->Add(skipRate_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(ob, wxID_ANY, "PDB size:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(size_ = SunkenText(ob, kSizeId, listWidth), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Max size:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* maxRow = new wxBoxSizer(wxHORIZONTAL);
  maxSize_ = new wxComboBox(ob, kMaxSizeId, "", wxDefaultPosition, listWidth, 0, nullptr, wxCB_DROPDOWN);
  for (const char* size : kMaxSizes) maxSize_->Append(size);
  maxRow->Add(maxSize_, 0, wxALIGN_CENTER_VERTICAL);
  maxRow->Add(new wxStaticText(ob, wxID_ANY, "kb"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  grid->Add(maxRow, 0, wxALIGN_CENTER_VERTICAL);
  outputBox->Add(grid, 1, wxEXPAND | wxALL, 2);
  return outputBox;
}

wxSizer* CVideoControlPage::BuildAutoInstall(wxWindow* box) {
  const int gap = sheet::PageGap(this);
  auto* installRow = new wxBoxSizer(wxHORIZONTAL);
  installRow->Add(autoInstall_ = new wxCheckBox(box, kAutoInstallId, "Auto Install"), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  // HotSync order, as the users file lists them.
  installRow->Add(users_ = new wxChoice(box, kUsersId), 1);
  return installRow;
}

wxSizer* CVideoControlPage::BuildPreview(wxWindow* box) {
  const int gap = sheet::PageGap(this);
  auto* previewColumn = new wxBoxSizer(wxVERTICAL);
  // 160 x 160 pixels whatever the font: the handheld's screen, framed so
  // that it shows before the first frame too.
  auto* frame = new wxPanel(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
  preview_ = new sheet::CDibPreviewCtrl(frame, kPreviewId);
  auto* frameSizer = new wxBoxSizer(wxVERTICAL);
  frameSizer->Add(preview_);
  frame->SetSizerAndFit(frameSizer);
  previewColumn->Add(frame, 0, wxALIGN_CENTER_HORIZONTAL);
  previewColumn->Add(previewCheck_ = new wxCheckBox(box, kPreviewCheckId, "Preview Velmora Video"), 0, wxTOP, gap);
  // Enabled by LoadVideo once a video opens.
  previewCheck_->Disable();
  auto* note = new wxStaticText(box, wxID_ANY, "NOTE: Does not represent actual QuonViewer play back speed.");
  // Wrap width is given in dialog units, so it follows the font like the rest of the layout.
  note->Wrap(wxDLG_UNIT(this, wxSize(107, 0)).x);
  previewColumn->Add(note, 0, wxTOP, gap);
  return previewColumn;
}

void CVideoControlPage::SelectColourIndex(int index) {
  // An index out of range is ignored and the current selection stays.
  if (index >= 0 && index < 4) colour_[index]->SetValue(true);
}

void CVideoControlPage::SelectPlaybackIndex(int index) {
  if (index >= 0 && index < 2) playback_[index]->SetValue(true);
}

int CVideoControlPage::ColourIndex() const {
  for (int i = 0; i < 4; ++i) {
    // With no button checked, the default colour index is returned.
    if (colour_[i]->GetValue()) return i;
  }
  return VideoControls{}.colourIndex;
}

int CVideoControlPage::PlaybackIndex() const {
  // There are only two playback buttons: 1 when the second is checked, else 0.
  return playback_[1]->GetValue() ? 1 : 0;
}

void CVideoControlPage::RestoreControls() {
  VideoControls controls;
  std::optional<std::string> savedUser;
  if (settings_ != nullptr) {
    // A missing value keeps the VideoControls defaults; only a stored word is unpacked.
    if (auto word = settings_->ReadDword(kSettingVideoControls)) controls = UnpackVideoControls(*word);
    savedUser = settings_->ReadString(kSettingVideoAutoInstallUser);
  }
  SelectColourIndex(controls.colourIndex);
  SelectPlaybackIndex(controls.playbackIndex);
  previewCheck_->SetValue(controls.preview);
  sheet::RestoreAutoInstallControls(*autoInstall_, *users_, controller_, controls.autoInstall, savedUser);
}

void CVideoControlPage::SaveSettings(SettingsStore& settings) {
  VideoControls controls;
  controls.colourIndex = ColourIndex();
  controls.playbackIndex = PlaybackIndex();
  controls.preview = previewCheck_->GetValue();
  controls.autoInstall = autoInstall_->GetValue();
  settings.WriteDword(kSettingVideoControls, PackVideoControls(controls));
  // The user name is written only when auto install is on; otherwise an empty string replaces any
  // saved name.
  settings.WriteString(kSettingVideoAutoInstallUser,
                       controls.autoInstall ? Utf8(users_->GetStringSelection()) : std::string());
}

void CVideoControlPage::OnActivated() {
  controller_->SetSheetButtonTexts("Open", "Save", "Exit");
  // Save stays disabled until the engine has something open.
  controller_->EnableSheetButtons(true, engine_->GetState() != kStateNothingOpen, true);
}

std::string CVideoControlPage::OpenFilter() const {
  std::vector<ReaderInfo> readers;
  const CVideoReaderRegistry& registry = engine_->Registry();
  // One entry per registered reader; a support status of 0 marks the reader as usable.
  for (size_t i = 0; i < registry.GetReaderCount(); ++i) {
    const char* name = "";
    const char* extension = "";
    int status = -1;
    registry.GetReaderInfo(i, &name, &extension);
    registry.GetSupportStatus(i, &status);
    readers.push_back({name, extension, status == 0});
  }
  // GTK patterns are case-sensitive, and its filter strings end without a bar.
  std::string filter;
  for (const ReaderFilter& entry : OpenFilterEntries(readers)) {
    if (!filter.empty()) filter += '|';
    // Description and pattern pairs joined by bars, for example "A|*.x|B|*.y", with no bar at the
    // end.
    filter += entry.description + "|" + CaseInsensitivePattern(entry.pattern);
  }
  return filter;
}

void CVideoControlPage::OnOpen() {
  // Ignored while the sheet is busy or a conversion runs.
  if (controller_->IsBusy() || engine_->IsConverting()) return;
  if (const auto parts = sheet::AskFileToOpen(OpenFilter(), this)) {
    LoadVideo(parts->path, parts->name + parts->extension, parts->extension);
  }
}

int CVideoControlPage::LoadVideo(const std::string& path, const std::string& fileName,
                                 const std::string& extension) {
  // Refused outright while converting.
  if (engine_->IsConverting()) return kVideoCannotOpen;
  // The page changes only when the engine opens the file: a non-zero result leaves the name, path
  // and preview check as they were. ChangeValue sets the name without sending a text event.
  return sheet::OpenOnPage(*controller_, path, fileName, extension, [this](const sheet::OpenedFile& file) {
    const int result = engine_->OpenVideo(file.path, file.fileName, file.extension);
    if (result != 0) return result;
    // The output file name stays empty until OnSave asks for one.
    engine_->SetTarget(file.folder, "", file.fileName);
    name_->ChangeValue(wxString::FromUTF8(file.title));
    path_->SetLabel(wxString::FromUTF8(file.path));
    path_->SetToolTip(wxString::FromUTF8(file.path));
    previewCheck_->Enable();
    return 0;
  });
}

void CVideoControlPage::OnSave() {
  if (controller_->IsBusy() || engine_->IsConverting() || engine_->GetState() == kStateNothingOpen) {
    return;
  }
  const std::string videoName = Utf8(name_->GetValue());
  if (videoName.empty()) {
    ShowMessage(text::kNoNameText, text::kNoNameTitle, VideoIcon::kError, false);
    return;
  }
  const std::string outputText = Utf8(outputRate_->GetValue());
  const std::string sourceLabel = Utf8(rate_->GetLabel());
  // A problem is shown with its own title and icon, and the save stops there.
  if (const auto problem = CheckOutputRate(outputText, sourceLabel)) {
    ShowMessage(problem->text, problem->title, problem->icon, false);
    return;
  }
  const auto target = sheet::AskFileToSave(engine_->GetTargetFolder(), videoName, this);
  // Cancelling leaves the engine's target unchanged.
  if (!target) return;
  engine_->SetTarget(target->folder, target->name + target->extension, videoName);

  VideoConversionRequest request;
  request.outputRate = OutputRateForEngine(outputText, sourceLabel, engine_->SourceRate());
  request.skipRate = SkipRateFromText(Utf8(skipRate_->GetStringSelection()));
  request.preview = previewCheck_->GetValue();
  // This page never asks for an adaptive palette.
  request.adaptivePalette = false;
  request.colorMode = ColorModeFromIndex(ColourIndex());
  request.playbackMode = PlaybackModeFromIndex(PlaybackIndex());
  // A checked box that is disabled counts as off.
  request.autoInstall = autoInstall_->IsEnabled() && autoInstall_->GetValue();
  request.user = Utf8(users_->GetStringSelection());
  engine_->StartConversion(request);
}

// ---- IVideoUi ----

void CVideoControlPage::PostToUi(std::function<void()> call) { sheet::RunOnUiThread(*this, std::move(call)); }

void CVideoControlPage::ShowMessage(const std::string& text, const std::string& title, VideoIcon icon,
                                    bool ownerless) {
  // An ownerless message has no parent window.
  sheet::ShowMessageBox(text, title, IconStyle(icon), ownerless ? nullptr : this);
}

bool CVideoControlPage::AskYesNo(const std::string& text, const std::string& title) {
  // While the progress dialog is up, the question is its child, so it shows above the modal
  // dialog.
  wxWindow* parent = progress_ != nullptr ? static_cast<wxWindow*>(progress_) : this;
  return sheet::ShowMessageBox(text, title, wxYES_NO | wxICON_QUESTION, parent) == wxYES;
}

void CVideoControlPage::BeginBusy() { controller_->BeginBusy(); }

void CVideoControlPage::EndBusy() { controller_->EndBusy(); }

void CVideoControlPage::ShowSourceInfo(const std::string& rate, const std::string& length) {
  rate_->SetLabel(wxString::FromUTF8(rate));
  length_->SetLabel(wxString::FromUTF8(length));
}

void CVideoControlPage::SetRateList(const std::vector<std::string>& entries, int selected) {
  outputRate_->Clear();
  for (const std::string& entry : entries) outputRate_->Append(wxString::FromUTF8(entry));
  // After Clear the combo has no selection; one is set only for an index inside the new list.
  if (selected >= 0 && selected < static_cast<int>(entries.size())) outputRate_->SetSelection(selected);
}

void CVideoControlPage::SetSizeText(const std::string& text) { size_->SetLabel(wxString::FromUTF8(text)); }

std::string CVideoControlPage::MaxSizeText() { return Utf8(maxSize_->GetValue()); }

void CVideoControlPage::ShowPreview(const BitmapInfoHeader& header, std::vector<uint16_t> pixels) {
  // A picture that cannot be set clears the preview, so an older frame does not stay on screen.
  if (preview_->SetImage(header, std::move(pixels)) != 0) preview_->Clear();
}

void CVideoControlPage::ClearPreview() { preview_->Clear(); }

int CVideoControlPage::RunProgressDialog(int64_t maximum) {
  // The dialog lives on this stack frame; its stop button calls the engine.
  CVideoProgressDlg dialog(wxGetTopLevelParent(this), [this] { engine_->OnStopButton(); });
  dialog.SetRangeMaximum(maximum);
  // Points at the stack dialog only until ShowModal returns; the other progress methods check for
  // null.
  progress_ = &dialog;
  // Drops an end code left over from an earlier run.
  pendingEnd_.reset();
  // A conversion that ended before the loop ran is ended from inside it.
  dialog.CallAfter([this, &dialog] {
    // Runs once the modal loop processes events, ending at once a conversion that finished while
    // the dialog was being shown.
    if (pendingEnd_) dialog.EndModal(*pendingEnd_);
  });
  const int code = dialog.ShowModal();
  progress_ = nullptr;
  return code;
}

bool CVideoControlPage::IsProgressModal() { return progress_ != nullptr; }

// With no dialog the call is ignored.
void CVideoControlPage::EndProgressDialog(int code) {
  if (progress_ == nullptr) return;
  if (progress_->IsModal()) {
    progress_->EndModal(code);
  } else {
    // Not yet modal: the code waits for the CallAfter set up in RunProgressDialog.
    pendingEnd_ = code;
  }
}

void CVideoControlPage::SetProgressCaption(const std::string& caption) {
  // Caption, position and stop calls do nothing when no progress dialog is running.
  if (progress_ != nullptr) progress_->SetTitle(wxString::FromUTF8(caption));
}

void CVideoControlPage::SetProgressPosition(int64_t position) {
  if (progress_ != nullptr) progress_->SetPosition(position);
}

void CVideoControlPage::EnableStop(bool enabled) {
  if (progress_ != nullptr) progress_->EnableStop(enabled);
}

}  // namespace quon::video::ui
