#include "converter/shell/ConverterApp.h"

#include <wx/bookctrl.h>
#include <wx/image.h>

#include "converter/convert/ImageEngine.h"
#include "converter/shell/CommandLine.h"
#include "converter/shell/ConverterSheet.h"
#include "converter/shell/ImageControlPage.h"
#include "converter/shell/ShellTexts.h"
#include "converter/shell/SplashWindow.h"
#include "converter/shell/UiDialogs.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/settings/SettingsStore.h"

using namespace quon::shell;

namespace {
CConverterApp::StartupHook& Hook() {
  static CConverterApp::StartupHook hook;
  return hook;
}
}  // namespace

void CConverterApp::SetStartupHook(StartupHook hook) { Hook() = std::move(hook); }

CConverterApp::CConverterApp(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

CConverterApp::~CConverterApp() = default;

bool CConverterApp::OnInit() {
  // wxApp::OnInit would parse the command line and refuse "-c" and file names.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  SetAppName("quonconverter");
  SetAppDisplayName(text::kSheetTitle);
  quon::ImageEngine_initialize(arguments_.empty() ? "quonconverter" : arguments_.front().c_str());
  settings_ = std::make_unique<quon::SettingsStore>();
  return true;
}

int CConverterApp::CreateEngines(CQuonConverterSheet* sheet) {
  tokenizer_ = std::make_unique<CCommandLineTokenizer>(arguments_);
  const auto root = quon::hotsync::HotSyncRoot(settings_->ReadString(quon::kSettingHotSyncPath));
  std::unique_ptr<quon::hotsync::InstallAide> aide;
  if (quon::hotsync::HotSyncAvailable(root)) aide = std::make_unique<quon::hotsync::InstallAide>(root);
  controller_ = std::make_unique<CConverterController>(sheet, std::move(aide));
  sheet->SetController(controller_.get());

  pendingImagePage_ = std::make_unique<CImageControlPage>();
  imageEngine_ = std::make_unique<CImageEngine>(pendingImagePage_.get(), controller_.get());
  pendingImagePage_->AttachEngine(imageEngine_.get());

  dispatcher_ = std::make_unique<FileDispatcher>(imageEngine_.get(), videoEngine_.get(),
                                                 urlHandler_.get(),
                                                 [sheet](int page) { sheet->SelectPage(page); });
  return 0;
}

int CConverterApp::DispatchFile(const FileParts& file, bool testOnly) {
  return dispatcher_->DispatchFile(file, testOnly);
}

int CConverterApp::OnRun() {
  sheet_ = new CQuonConverterSheet(this);
  CSplashWnd::ShowSplashScreen(sheet_);
  const int created = CreateEngines(sheet_);
  if (created != 0) {
    ShowMessageBox("Quon Converter could not start (error " + std::to_string(created) + ").",
                   text::kStartFailedTitle, wxOK | wxICON_ERROR, nullptr);
    sheet_->Destroy();
    sheet_ = nullptr;
    return 1;
  }

  CImageControlPage* page = pendingImagePage_.get();
  if (!page->Create(sheet_->GetBookCtrl(), controller_.get(), settings_.get(),
                    [this] { return sheet_->MakeDropTarget(); })) {
    ShowMessageBox("Quon Converter could not start (error 1).", text::kStartFailedTitle,
                   wxOK | wxICON_ERROR, nullptr);
    sheet_->Destroy();
    return 1;
  }
  imagePage_ = pendingImagePage_.release();  // the notebook owns it now
  sheet_->AddSheetPage(kImagePage, imagePage_, text::kImagePageTitle);
  sheet_->FinishInit();

  ProcessCommandLine(
      *tokenizer_, *dispatcher_,
      [] { ShowMessageBox(text::kRefusedText, text::kRefusedTitle, wxOK | wxICON_ERROR, nullptr); },
      [this](int index) { sheet_->SelectPage(index); });
  sheet_->SetDropTarget(sheet_->MakeDropTarget());
  sheet_->StartHandoff();
  sheet_->Centre();

  sheet_->CallAfter([] { CSplashWnd::RaiseIfUp(); });
  if (Hook()) {
    sheet_->CallAfter([this] { Hook()(*this); });
  }
  sheet_->ShowModal();

  // Closing is refused while busy, but a session end cannot be refused: the
  // worker must be done before its page goes away.
  imageEngine_->WaitForConversion();
  sheet_->StopHandoff();
  for (int i = 0; i < 3; ++i) {
    if (ISheetPage* p = sheet_->Page(i)) p->SaveSettings(*settings_);
  }
  settings_->Flush();
  sheet_->Destroy();
  sheet_ = nullptr;
  imagePage_ = nullptr;
  return 0;
}

int CConverterApp::OnExit() {
  // Engines join their threads; the controller goes last.
  dispatcher_.reset();
  tokenizer_.reset();
  imageEngine_.reset();
  videoEngine_.reset();
  urlHandler_.reset();
  controller_.reset();
  pendingImagePage_.reset();
  return wxApp::OnExit();
}
