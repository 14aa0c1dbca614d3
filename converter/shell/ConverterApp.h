#pragma once
// The application object: builds and runs the main sheet, creates and owns
// the engines of the pages, and routes a file to the page that accepts it.

#include <wx/app.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "converter/convert/engine/ImageJob.h"
#include "converter/sheet/ConverterController.h"
#include "converter/sheet/FileTarget.h"
#include "converter/shell/FileDispatch.h"
#include "platform/handoff/HandoffLock.h"
#include "platform/process/CommandLineTokenizer.h"

namespace quon {
class SettingsStore;
class CURLHandler;
}
namespace quon::video {
class CVideoEngine;
}
namespace quon::sheet {
class CQuonConverterSheet;
}
namespace quon::convert::ui {
class CImageControlPage;
}
namespace quon::video::ui {
class CVideoControlPage;
}
namespace quon::channels::ui {
class CURLControlPage;
}

namespace quon::shell {

class CConverterApp : public wxApp {
 public:
  // arguments: the program's arguments after its name, as given; claim: the
  // hand-off lock when this start took it, passed on to the socket's server.
  explicit CConverterApp(std::vector<std::string> arguments, handoff::HandoffLock claim = {});
  ~CConverterApp() override;

  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

  // 0, 1 (an engine could not be made) or an engine's own start-up code.
  int CreateEngines(sheet::CQuonConverterSheet* sheet);
  int DispatchFile(const sheet::FileParts& file, bool testOnly);
  FileDispatcher& Dispatcher() { return *dispatcher_; }

  sheet::CQuonConverterSheet* Sheet() const { return sheet_; }
  convert::ui::CImageControlPage* ImagePage() const { return imagePage_; }
  channels::ui::CURLControlPage* UrlPage() const { return urlPage_; }
  convert::CImageEngine* ImageEngine() const { return imageEngine_.get(); }
  video::ui::CVideoControlPage* VideoPage() const { return videoPage_; }
  video::CVideoEngine* VideoEngine() const { return videoEngine_.get(); }
  sheet::CConverterController* Controller() const { return controller_.get(); }

  // SIGTERM, SIGINT or SIGHUP: ends the program the way Exit does, without
  // questions, abandoning a running conversion. Runs on the window thread.
  void EndOnSignal();

  // A second start's arguments, opened as the command line is at start-up.
  void OpenArguments(const std::vector<std::string>& arguments);

  // Tests drive the running sheet from here: called once from its event loop.
  using StartupHook = std::function<void(CConverterApp&)>;
  static void SetStartupHook(StartupHook hook);

 private:
  // The file and the page options of a command line.
  void ProcessFileAndPageOptions(process::CCommandLineTokenizer& tokenizer);

  std::vector<std::string> arguments_;
  handoff::HandoffLock claim_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<process::CCommandLineTokenizer> tokenizer_;
  std::unique_ptr<sheet::CConverterController> controller_;
  std::unique_ptr<convert::CImageEngine> imageEngine_;
  std::unique_ptr<video::CVideoEngine> videoEngine_;
  std::unique_ptr<CURLHandler> urlHandler_;
  // The engines as the file dispatcher sees them.
  std::unique_ptr<sheet::IFileTarget> imageTarget_;
  std::unique_ptr<sheet::IFileTarget> videoTarget_;
  std::unique_ptr<sheet::IFileTarget> urlTarget_;
  std::unique_ptr<FileDispatcher> dispatcher_;
  sheet::CQuonConverterSheet* sheet_ = nullptr;
  bool endRequested_ = false;  // a signal asked the program to end
  std::vector<unsigned> signalWatches_;  // GLib sources of the end signals
  convert::ui::CImageControlPage* imagePage_ = nullptr;
  std::unique_ptr<convert::ui::CImageControlPage> pendingImagePage_;  // before its window exists
  video::ui::CVideoControlPage* videoPage_ = nullptr;
  std::unique_ptr<video::ui::CVideoControlPage> pendingVideoPage_;
  channels::ui::CURLControlPage* urlPage_ = nullptr;
  std::unique_ptr<channels::ui::CURLControlPage> pendingUrlPage_;
};

}  // namespace quon::shell
