#include "converter/video/ui/VideoControlPage.h"

#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dnd.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <system_error>

#include "converter/sheet/AutoInstallControls.h"
#include "converter/sheet/ConverterController.h"
#include "converter/sheet/DibPreviewCtrl.h"
#include "converter/sheet/FileTarget.h"
#include "converter/sheet/PageRules.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/video/engine/VideoPageModel.h"
#include "converter/video/engine/VideoTexts.h"
#include "converter/video/ui/VideoProgressDlg.h"
#include "platform/settings/SettingsStore.h"

using quon::video::VideoIcon;
namespace text = quon::video::text;
namespace shell = quon::shell;

namespace {

constexpr const char* kColourLabels[4] = {"4 Gray", "16 Gray", "256 Color", "16 Bit Color"};
constexpr int kColourIds[4] = {CVideoControlPage::k4GrayId, CVideoControlPage::k16GrayId,
                               CVideoControlPage::k256ColorId, CVideoControlPage::k16BitId};
constexpr const char* kPlaybackLabels[2] = {"Repeat Video", "Play Video Once"};
constexpr int kPlaybackIds[2] = {CVideoControlPage::kRepeatId, CVideoControlPage::kOnceId};
constexpr const char* kMaxSizes[] = {"7168", "6144", "5120", "4096", "3072", "2048", "1024", "  512", "  256", "  128"};
constexpr const char* kSkipRates[] = {"None", "1 sec", "2 sec", "5 sec"};

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

long IconStyle(VideoIcon icon) {
  switch (icon) {
    case VideoIcon::kError: return wxOK | wxICON_ERROR;
    case VideoIcon::kWarning: return wxOK | wxICON_WARNING;
    default: return wxOK | wxICON_INFORMATION;
  }
}

wxStaticText* SunkenText(wxWindow* parent, int id, const wxSize& size = wxDefaultSize) {
  return new wxStaticText(parent, id, "", wxDefaultPosition, size,
                          wxBORDER_SUNKEN | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
}

}  // namespace

CVideoControlPage::~CVideoControlPage() = default;

bool CVideoControlPage::Create(wxWindow* parent, shell::CConverterController* controller,
                               quon::SettingsStore* settings, std::function<wxDropTarget*()> makeDropTarget) {
  controller_ = controller;
  settings_ = settings;
  if (!wxPanel::Create(parent, wxID_ANY)) return false;
  BuildControls(makeDropTarget);
  maxSize_->SetSelection(0);
  outputRate_->SetSelection(0);
  skipRate_->SetSelection(0);
  SelectColourIndex(quon::video::VideoControls{}.colourIndex);
  SelectPlaybackIndex(quon::video::VideoControls{}.playbackIndex);
  previewCheck_->SetValue(true);
  autoInstall_->SetValue(false);
  shell::FillHotSyncUsers(*users_, controller_);
  RestoreControls();
  return true;
}

void CVideoControlPage::BuildControls(const std::function<wxDropTarget*()>& makeDropTarget) {
  const int gap = wxDLG_UNIT(this, wxSize(4, 0)).x;
  SetMinSize(wxDLG_UNIT(this, wxSize(372, 249)));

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

  auto* outer = new wxStaticBoxSizer(wxHORIZONTAL, this, "Velmora Video");
  wxWindow* box = outer->GetStaticBox();

  auto* colourBox = new wxStaticBoxSizer(wxVERTICAL, box, "Color Mode");
  for (int i = 0; i < 4; ++i) {
    colour_[i] = new wxRadioButton(colourBox->GetStaticBox(), kColourIds[i], kColourLabels[i], wxDefaultPosition,
                                   wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    colourBox->Add(colour_[i], 0, wxALL, 2);
  }
  auto* playbackBox = new wxStaticBoxSizer(wxVERTICAL, box, "Playback Mode");
  for (int i = 0; i < 2; ++i) {
    playback_[i] = new wxRadioButton(playbackBox->GetStaticBox(), kPlaybackIds[i], kPlaybackLabels[i],
                                     wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    playbackBox->Add(playback_[i], 0, wxALL, 2);
  }

  auto* outputBox = new wxStaticBoxSizer(wxVERTICAL, box, "Output");
  wxWindow* ob = outputBox->GetStaticBox();
  const wxSize listWidth = wxDLG_UNIT(this, wxSize(48, -1));
  auto* grid = new wxFlexGridSizer(4, gap / 2, gap);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Video name:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(name_ = new wxTextCtrl(ob, kNameId), 1, wxEXPAND);
  grid->AddSpacer(0);
  grid->AddSpacer(0);
  grid->Add(new wxStaticText(ob, wxID_ANY, "Frames / sec:"), 0, wxALIGN_CENTER_VERTICAL);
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

  auto* installRow = new wxBoxSizer(wxHORIZONTAL);
  installRow->Add(autoInstall_ = new wxCheckBox(box, kAutoInstallId, "Auto Install"), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  // HotSync order, as the users file lists them.
  installRow->Add(users_ = new wxChoice(box, kUsersId), 1);

  auto* settingsColumn = new wxBoxSizer(wxVERTICAL);
  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  modes->Add(colourBox, 1, wxEXPAND | wxRIGHT, gap);
  modes->Add(playbackBox, 1, wxEXPAND);
  settingsColumn->Add(modes, 0, wxEXPAND);
  settingsColumn->Add(outputBox, 0, wxEXPAND | wxTOP, gap);
  settingsColumn->AddStretchSpacer();
  settingsColumn->Add(installRow, 0, wxEXPAND | wxTOP, gap);

  auto* previewColumn = new wxBoxSizer(wxVERTICAL);
  // 160 x 160 pixels whatever the font: the handheld's screen, framed so
  // that it shows before the first frame too.
  auto* frame = new wxPanel(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
  preview_ = new CDibPreviewCtrl(frame, kPreviewId);
  auto* frameSizer = new wxBoxSizer(wxVERTICAL);
  frameSizer->Add(preview_);
  frame->SetSizerAndFit(frameSizer);
  previewColumn->Add(frame, 0, wxALIGN_CENTER_HORIZONTAL);
  previewColumn->Add(previewCheck_ = new wxCheckBox(box, kPreviewCheckId, "Preview Velmora Video"), 0, wxTOP, gap);
  previewCheck_->Disable();
  auto* note = new wxStaticText(box, wxID_ANY, "NOTE: Does not represent actual QuonViewer play back speed.");
  note->Wrap(wxDLG_UNIT(this, wxSize(107, 0)).x);
  previewColumn->Add(note, 0, wxTOP, gap);

  outer->Add(settingsColumn, 1, wxEXPAND | wxALL, gap / 2);
  outer->Add(previewColumn, 0, wxEXPAND | wxALL, gap);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(fileGrid, 0, wxEXPAND | wxALL, gap);
  sizer->Add(outer, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizer(sizer);

  // GTK text fields take file drops as text; here they open the file.
  if (makeDropTarget) {
    name_->SetDropTarget(makeDropTarget());
  }
}

void CVideoControlPage::SelectColourIndex(int index) {
  if (index >= 0 && index < 4) colour_[index]->SetValue(true);
}

void CVideoControlPage::SelectPlaybackIndex(int index) {
  if (index >= 0 && index < 2) playback_[index]->SetValue(true);
}

int CVideoControlPage::ColourIndex() const {
  for (int i = 0; i < 4; ++i) {
    if (colour_[i]->GetValue()) return i;
  }
  return quon::video::VideoControls{}.colourIndex;
}

int CVideoControlPage::PlaybackIndex() const {
  return playback_[1]->GetValue() ? 1 : 0;
}

void CVideoControlPage::RestoreControls() {
  quon::video::VideoControls controls;
  std::optional<std::string> savedUser;
  if (settings_ != nullptr) {
    if (auto word = settings_->ReadDword(quon::kSettingVideoControls)) controls = quon::video::UnpackVideoControls(*word);
    savedUser = settings_->ReadString(quon::kSettingVideoAutoInstallUser);
  }
  SelectColourIndex(controls.colourIndex);
  SelectPlaybackIndex(controls.playbackIndex);
  previewCheck_->SetValue(controls.preview);
  shell::RestoreAutoInstallControls(*autoInstall_, *users_, controller_, controls.autoInstall, savedUser);
}

void CVideoControlPage::SaveSettings(quon::SettingsStore& settings) {
  quon::video::VideoControls controls;
  controls.colourIndex = ColourIndex();
  controls.playbackIndex = PlaybackIndex();
  controls.preview = previewCheck_->GetValue();
  controls.autoInstall = autoInstall_->GetValue();
  settings.WriteDword(quon::kSettingVideoControls, quon::video::PackVideoControls(controls));
  settings.WriteString(quon::kSettingVideoAutoInstallUser,
                       controls.autoInstall ? Utf8(users_->GetStringSelection()) : std::string());
}

void CVideoControlPage::OnActivated() {
  controller_->SetSheetButtonTexts("Open", "Save", "Exit");
  controller_->EnableSheetButtons(true, engine_->GetState() != quon::video::kStateNothingOpen, true);
}

std::string CVideoControlPage::OpenFilter() const {
  std::vector<quon::video::ReaderInfo> readers;
  const quon::video::CVideoReaderRegistry& registry = engine_->Registry();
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
  for (const quon::video::ReaderFilter& entry : quon::video::OpenFilterEntries(readers)) {
    if (!filter.empty()) filter += '|';
    filter += entry.description + "|" + shell::CaseInsensitivePattern(entry.pattern);
  }
  return filter;
}

void CVideoControlPage::OnOpen() {
  if (controller_->IsBusy() || engine_->IsConverting()) return;
  shell::FileDialogCall call;
  call.save = false;
  call.message = "Open";
  call.filter = OpenFilter();
  const auto chosen = shell::ShowFileDialog(call, this);
  if (!chosen) return;
  const shell::FileParts parts = shell::SplitPath(*chosen);
  LoadVideo(parts.path, parts.name + parts.extension, parts.extension);
}

int CVideoControlPage::LoadVideo(const std::string& path, const std::string& fileName,
                                 const std::string& extension) {
  if (engine_->IsConverting()) return quon::video::kVideoCannotOpen;
  controller_->BeginBusy();
  std::string ext = extension;
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  const int result = engine_->OpenVideo(path, fileName, ext);
  if (result == 0) {
    const size_t slash = path.rfind('/');
    engine_->SetTarget(slash == std::string::npos ? std::string() : path.substr(0, slash + 1), "", fileName);
    name_->ChangeValue(wxString::FromUTF8(shell::TitleFromFileName(fileName)));
    path_->SetLabel(wxString::FromUTF8(path));
    path_->SetToolTip(wxString::FromUTF8(path));
    controller_->EnableSheetButtons(true, true, true);
    previewCheck_->Enable();
  }
  controller_->EndBusy();
  return result;
}

bool CVideoControlPage::TargetWritable(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const bool folderOk = fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
  const bool targetOk = !fs::exists(target, ec) || (fs::is_regular_file(target, ec) && ::access(target.c_str(), W_OK) == 0);
  if (folderOk && targetOk) return true;
  ShowMessage(path + text::kCannotWriteSuffix, text::kSaveErrorTitle, VideoIcon::kError, false);
  return false;
}

void CVideoControlPage::OnSave() {
  if (controller_->IsBusy() || engine_->IsConverting() ||
      engine_->GetState() == quon::video::kStateNothingOpen) {
    return;
  }
  const std::string videoName = Utf8(name_->GetValue());
  if (videoName.empty()) {
    ShowMessage(text::kNoNameText, text::kNoNameTitle, VideoIcon::kError, false);
    return;
  }
  const std::string outputText = Utf8(outputRate_->GetValue());
  const std::string sourceLabel = Utf8(rate_->GetLabel());
  if (const auto problem = quon::video::CheckOutputRate(outputText, sourceLabel)) {
    ShowMessage(problem->text, problem->title, problem->icon, false);
    return;
  }
  shell::FileDialogCall call;
  call.save = true;
  call.message = "Save As";
  call.defaultFolder = engine_->GetTargetFolder();
  call.defaultName = shell::DefaultSaveName(videoName);
  call.filter = shell::kSaveFileFilter;
  const auto chosen = shell::ShowFileDialog(call, this);
  if (!chosen) return;
  const std::string path = shell::WithPdbExtension(*chosen);
  std::error_code ec;
  if (path != *chosen && std::filesystem::exists(path, ec)) {
    const int answer = shell::ShowMessageBox(path + " already exists.\nDo you want to replace it?", "Save As",
                                             wxYES_NO | wxICON_WARNING, this);
    if (answer != wxYES) return;
  }
  // Checked before anything starts, so a run cannot end in "Save Error" for it.
  if (!TargetWritable(path)) return;
  const shell::FileParts parts = shell::SplitPath(path);
  engine_->SetTarget(parts.folder, parts.name + parts.extension, videoName);

  quon::video::VideoConversionRequest request;
  request.outputRate = quon::video::OutputRateForEngine(outputText, sourceLabel, engine_->SourceRate());
  request.skipRate = quon::video::SkipRateFromText(Utf8(skipRate_->GetStringSelection()));
  request.preview = previewCheck_->GetValue();
  request.adaptivePalette = false;
  request.colorMode = quon::video::ColorModeFromIndex(ColourIndex());
  request.playbackMode = quon::video::PlaybackModeFromIndex(PlaybackIndex());
  request.autoInstall = autoInstall_->IsEnabled() && autoInstall_->GetValue();
  request.user = Utf8(users_->GetStringSelection());
  engine_->StartConversion(request);
}

// ---- IVideoUi ----

void CVideoControlPage::PostToUi(std::function<void()> call) { shell::RunOnUiThread(*this, std::move(call)); }

void CVideoControlPage::ShowMessage(const std::string& text, const std::string& title, VideoIcon icon,
                                    bool ownerless) {
  shell::ShowMessageBox(text, title, IconStyle(icon), ownerless ? nullptr : this);
}

bool CVideoControlPage::AskYesNo(const std::string& text, const std::string& title) {
  wxWindow* parent = progress_ != nullptr ? static_cast<wxWindow*>(progress_) : this;
  return shell::ShowMessageBox(text, title, wxYES_NO | wxICON_QUESTION, parent) == wxYES;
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
  if (selected >= 0 && selected < static_cast<int>(entries.size())) outputRate_->SetSelection(selected);
}

void CVideoControlPage::SetSizeText(const std::string& text) { size_->SetLabel(wxString::FromUTF8(text)); }

std::string CVideoControlPage::MaxSizeText() { return Utf8(maxSize_->GetValue()); }

void CVideoControlPage::ShowPreview(const quon::BitmapInfoHeader& header, std::vector<uint16_t> pixels) {
  if (preview_->SetImage(header, std::move(pixels)) != 0) preview_->Clear();
}

void CVideoControlPage::ClearPreview() { preview_->Clear(); }

int CVideoControlPage::RunProgressDialog(int64_t maximum) {
  CVideoProgressDlg dialog(wxGetTopLevelParent(this), [this] { engine_->OnStopButton(); });
  dialog.SetRangeMaximum(maximum);
  progress_ = &dialog;
  pendingEnd_.reset();
  // A conversion that ended before the loop ran is ended from inside it.
  dialog.CallAfter([this, &dialog] {
    if (pendingEnd_) dialog.EndModal(*pendingEnd_);
  });
  const int code = dialog.ShowModal();
  progress_ = nullptr;
  return code;
}

bool CVideoControlPage::IsProgressModal() { return progress_ != nullptr; }

void CVideoControlPage::EndProgressDialog(int code) {
  if (progress_ == nullptr) return;
  if (progress_->IsModal()) {
    progress_->EndModal(code);
  } else {
    pendingEnd_ = code;
  }
}

void CVideoControlPage::SetProgressCaption(const std::string& caption) {
  if (progress_ != nullptr) progress_->SetTitle(wxString::FromUTF8(caption));
}

void CVideoControlPage::SetProgressPosition(int64_t position) {
  if (progress_ != nullptr) progress_->SetPosition(position);
}

void CVideoControlPage::EnableStop(bool enabled) {
  if (progress_ != nullptr) progress_->EnableStop(enabled);
}
