#include "converter/shell/ConverterApp.h"

#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/image.h>

#include <glib-unix.h>
#include <signal.h>

#include <type_traits>

#include "converter/channels/ui/URLControlPage.h"
#include "converter/channels/URLHandler.h"
#include "converter/convert/ImageEngine.h"
#include "converter/convert/ui/ImageControlPage.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/SheetTexts.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/shell/CommandLine.h"
#include "converter/shell/SplashWindow.h"
#include "converter/video/engine/VideoEngine.h"
#include "converter/video/ui/VideoControlPage.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/settings/SettingsStore.h"

namespace quon::shell {

using sheet::CConverterController;
using sheet::CQuonConverterSheet;
using sheet::FileParts;
using sheet::ISheetPage;
using sheet::kImagePage;
using sheet::kUrlPage;
using sheet::kVideoPage;
using sheet::ShowMessageBox;
namespace text = sheet::text;

namespace {
CConverterApp::StartupHook& Hook() {
  static CConverterApp::StartupHook hook;
  return hook;
}
}  // namespace

void CConverterApp::SetStartupHook(StartupHook hook) { Hook() = std::move(hook); }

CConverterApp::CConverterApp(std::vector<std::string> arguments, handoff::HandoffLock claim)
    : arguments_(std::move(arguments)), claim_(std::move(claim)) {}

CConverterApp::~CConverterApp() = default;

bool CConverterApp::OnInit() {
  // wxApp::OnInit would parse the command line and refuse "-c" and file names.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  SetAppName("quonconverter");
  SetAppDisplayName(text::kSheetTitle);
  ImageEngine_initialize(arguments_.empty() ? "quonconverter" : arguments_.front().c_str());
  settings_ = std::make_unique<SettingsStore>();
  // Handled from the event loop, not inside the signal: the window closes,
  // the worker is joined and a staged output file removed. A signal the
  // program was started ignoring (nohup) stays ignored. GLib's watch rather
  // than the toolkit's handler: that one wakes its loop from whichever
  // thread a signal lands on, and signals that come together (a session's
  // end) then stop the program in an assertion box that nobody answers.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    signalWatches_.push_back(g_unix_signal_add(
        signal,
        [](gpointer app) -> gboolean {
          static_cast<CConverterApp*>(app)->EndOnSignal();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  return true;
}

void CConverterApp::EndOnSignal() {
  if (imageEngine_) imageEngine_->Abandon();
  if (videoEngine_) videoEngine_->Abandon();
  endRequested_ = true;
  // Before the sheet runs, start-up still yields to paint the splash, and a
  // call posted from here would come back inside that yield for good: the
  // sheet's loop takes the request when it starts.
  if (sheet_ == nullptr || !sheet_->IsModal()) return;
  // Dialogs of ours over the sheet (About, Resize Image) end first. The
  // sheet's loop may only be told to end from itself: told from inside a
  // dialog's loop, the dialog's loop would take the order and the sheet's go on.
  bool dialogsOpen = false;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog != nullptr && dialog != sheet_ && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      dialogsOpen = true;
    }
  }
  // Close(true) cannot be refused: no page asks anything, busy or not.
  if (sheet_->IsModal() && !dialogsOpen) {
    sheet_->Close(true);
  } else {
    sheet_->CallAfter([this] { EndOnSignal(); });
  }
}

int CConverterApp::CreateEngines(CQuonConverterSheet* sheet) {
  tokenizer_ = std::make_unique<process::CCommandLineTokenizer>(arguments_);
  const auto root = hotsync::HotSyncRoot(settings_->ReadString(kSettingHotSyncPath));
  std::unique_ptr<hotsync::InstallAide> aide;
  if (hotsync::HotSyncAvailable(root)) aide = std::make_unique<hotsync::InstallAide>(root);
  controller_ = std::make_unique<CConverterController>(sheet, std::move(aide));
  sheet->SetController(controller_.get());

  const auto install = [controller = controller_.get()](const std::string& user, const std::string& path) {
    return controller->InstallFile(user, path);
  };
  pendingImagePage_ = std::make_unique<convert::ui::CImageControlPage>();
  imageEngine_ = std::make_unique<convert::CImageEngine>(pendingImagePage_.get(), install);
  pendingImagePage_->AttachEngine(imageEngine_.get());
  imageTarget_ = std::make_unique<sheet::EngineFileTarget<convert::CImageEngine>>(*imageEngine_);

  pendingVideoPage_ = std::make_unique<video::ui::CVideoControlPage>();
  videoEngine_ = std::make_unique<video::CVideoEngine>(pendingVideoPage_.get(), install);
  pendingVideoPage_->AttachEngine(videoEngine_.get());
  if (const int started = videoEngine_->Init(settings_.get()); started != 0) return started;
  videoTarget_ = std::make_unique<sheet::EngineFileTarget<video::CVideoEngine>>(*videoEngine_);

  pendingUrlPage_ = std::make_unique<channels::ui::CURLControlPage>();
  urlHandler_ = std::make_unique<CURLHandler>(*tokenizer_);
  urlHandler_->AttachToPage(pendingUrlPage_.get());
  urlTarget_ = std::make_unique<sheet::EngineFileTarget<CURLHandler>>(*urlHandler_);

  dispatcher_ = std::make_unique<FileDispatcher>(imageTarget_.get(), videoTarget_.get(), urlTarget_.get(),
                                                 [sheet](int page) { sheet->SelectPage(page); });
  return 0;
}

int CConverterApp::DispatchFile(const FileParts& file, bool testOnly) {
  return dispatcher_->DispatchFile(file, testOnly);
}

void CConverterApp::ProcessFileAndPageOptions(process::CCommandLineTokenizer& tokenizer) {
  ProcessCommandLine(
      tokenizer, *dispatcher_,
      [] { ShowMessageBox(text::kRefusedText, text::kRefusedTitle, wxOK | wxICON_ERROR, nullptr); },
      [this](int index) { sheet_->SelectPage(index); });
}

void CConverterApp::OpenArguments(const std::vector<std::string>& arguments) {
  // In the order of a start: the URL page's address and user, then the file
  // and the page options.
  process::CCommandLineTokenizer tokenizer(arguments);
  const CURLHandler urlOptions(tokenizer);
  if (urlPage_ != nullptr) urlPage_->TakeCommandLine(urlOptions.UserId(), urlOptions.Address());
  ProcessFileAndPageOptions(tokenizer);
}

int CConverterApp::OnRun() {
  sheet_ = new CQuonConverterSheet(
      [this](const FileParts& file, bool testOnly) { return DispatchFile(file, testOnly); });
  // Listening before the pages are made keeps second starts from waiting
  // for them: what they hand over is only opened once the window runs.
  sheet_->StartHandoff([this](const std::vector<std::string>& arguments) { OpenArguments(arguments); },
                       std::move(claim_));
  CSplashWnd::ShowSplashScreen(sheet_);
  const auto startFailed = [this](int code) {
    ShowMessageBox("Quon Converter could not start (error " + std::to_string(code) + ").",
                   text::kStartFailedTitle, wxOK | wxICON_ERROR, nullptr);
    sheet_->StopHandoff();
    sheet_->Destroy();
    sheet_ = nullptr;
    return 1;
  };
  const int created = CreateEngines(sheet_);
  if (created != 0) return startFailed(created);

  // Each page's window is made here, then the notebook owns it.
  const auto addPage = [this](auto& pending, int index, const char* title) {
    using Page = typename std::remove_reference_t<decltype(pending)>::element_type;
    if (!pending->Create(sheet_->GetBookCtrl(), controller_.get(), settings_.get(),
                         [this] { return sheet_->MakeDropTarget(); })) {
      return static_cast<Page*>(nullptr);
    }
    Page* page = pending.release();
    sheet_->AddSheetPage(index, page, title);
    return page;
  };
  imagePage_ = addPage(pendingImagePage_, kImagePage, text::kImagePageTitle);
  videoPage_ = imagePage_ != nullptr ? addPage(pendingVideoPage_, kVideoPage, text::kVideoPageTitle) : nullptr;
  urlPage_ = videoPage_ != nullptr ? addPage(pendingUrlPage_, kUrlPage, text::kUrlPageTitle) : nullptr;
  if (urlPage_ == nullptr) return startFailed(1);
  sheet_->FinishInit();

  ProcessFileAndPageOptions(*tokenizer_);
  sheet_->SetDropTarget(sheet_->MakeDropTarget());
  sheet_->Centre();

  sheet_->CallAfter([] { CSplashWnd::RaiseIfUp(); });
  if (endRequested_) sheet_->CallAfter([this] { EndOnSignal(); });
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
  videoPage_ = nullptr;
  urlPage_ = nullptr;
  return 0;
}

int CConverterApp::OnExit() {
  for (const unsigned watch : signalWatches_) g_source_remove(watch);
  signalWatches_.clear();
  // Engines join their threads; the controller goes last.
  dispatcher_.reset();
  imageTarget_.reset();
  videoTarget_.reset();
  urlTarget_.reset();
  tokenizer_.reset();
  imageEngine_.reset();
  videoEngine_.reset();
  urlHandler_.reset();
  controller_.reset();
  pendingImagePage_.reset();
  pendingVideoPage_.reset();
  pendingUrlPage_.reset();
  return wxApp::OnExit();
}

}  // namespace quon::shell
