#pragma once
// The application object: builds and runs the main sheet, creates and owns
// the engines of the pages, and routes a file to the page that accepts it.

#include <wx/app.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "converter/convert/ui/ImageJob.h"
#include "converter/sheet/CommandLineTokenizer.h"
#include "converter/sheet/ConverterController.h"
#include "converter/shell/FileDispatch.h"
#include "platform/handoff/HandoffLock.h"

namespace quon {
class SettingsStore;
}
namespace quon::video {
class CVideoEngine;
}
class CQuonConverterSheet;
class CImageControlPage;
class CVideoControlPage;
class CURLControlPage;
class CURLHandler;

class CConverterApp : public wxApp {
 public:
  // arguments: the program's arguments after its name, as given; claim: the
  // hand-off lock when this start took it, passed on to the socket's server.
  explicit CConverterApp(std::vector<std::string> arguments, quon::handoff::HandoffLock claim = {});
  ~CConverterApp() override;

  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

  // 0, 1 (an engine could not be made) or an engine's own start-up code.
  int CreateEngines(CQuonConverterSheet* sheet);
  int DispatchFile(const quon::shell::FileParts& file, bool testOnly);
  quon::shell::FileDispatcher& Dispatcher() { return *dispatcher_; }

  CQuonConverterSheet* Sheet() const { return sheet_; }
  CImageControlPage* ImagePage() const { return imagePage_; }
  CURLControlPage* UrlPage() const { return urlPage_; }
  quon::shell::CImageEngine* ImageEngine() const { return imageEngine_.get(); }
  CVideoControlPage* VideoPage() const { return videoPage_; }
  quon::video::CVideoEngine* VideoEngine() const { return videoEngine_.get(); }
  quon::shell::CConverterController* Controller() const { return controller_.get(); }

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
  void ProcessFileAndPageOptions(CCommandLineTokenizer& tokenizer);

  std::vector<std::string> arguments_;
  quon::handoff::HandoffLock claim_;
  std::unique_ptr<quon::SettingsStore> settings_;
  std::unique_ptr<CCommandLineTokenizer> tokenizer_;
  std::unique_ptr<quon::shell::CConverterController> controller_;
  std::unique_ptr<quon::shell::CImageEngine> imageEngine_;
  std::unique_ptr<quon::video::CVideoEngine> videoEngine_;
  std::unique_ptr<quon::shell::IFileTarget> videoTarget_;
  std::unique_ptr<CURLHandler> urlHandler_;
  std::unique_ptr<quon::shell::FileDispatcher> dispatcher_;
  CQuonConverterSheet* sheet_ = nullptr;
  CImageControlPage* imagePage_ = nullptr;
  std::unique_ptr<CImageControlPage> pendingImagePage_;  // before its window exists
  CVideoControlPage* videoPage_ = nullptr;
  std::unique_ptr<CVideoControlPage> pendingVideoPage_;
  CURLControlPage* urlPage_ = nullptr;
  std::unique_ptr<CURLControlPage> pendingUrlPage_;
};
