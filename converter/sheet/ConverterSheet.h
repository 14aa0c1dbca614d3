#pragma once
// The program's main window: the modal property sheet "Quon Converter" with
// its pages and the three buttons Open, Save and Exit, whose meaning depends
// on the visible page. It takes dropped files, addresses handed over by the
// browser helper and the arguments of a second start, and carries the About
// box (right-click menu or F1).

#include <wx/propdlg.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "converter/sheet/BusyControls.h"
#include "converter/sheet/ConverterController.h"
#include "converter/sheet/FileTarget.h"
#include "converter/sheet/SheetPage.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/handoff/HandoffServer.h"

class wxButton;
class wxDropTarget;

namespace quon::sheet {

class ModalDialogWatch;

class CQuonConverterSheet : public wxPropertySheetDialog, public ISheetServices {
 public:
  // dispatch hands a dropped file to the page that takes it.
  explicit CQuonConverterSheet(FileDispatchCall dispatch);
  ~CQuonConverterSheet() override;

  void SetController(CConverterController* controller) { controller_ = controller; }
  CConverterController* Controller() const { return controller_; }

  // Adds a created page under its fixed index (0 image, 1 video, 2 URL).
  void AddSheetPage(int index, ISheetPage* page, const char* title);
  // Buttons, About entry, layout; then the first page is told it is shown.
  void FinishInit();

  void SelectPage(int index);
  // Index (0..2) of the visible page, -1 without pages.
  int ActivePageIndex() const;
  ISheetPage* Page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }

  bool HandleDroppedFile(const wxArrayString& files, bool testOnly);
  wxDropTarget* MakeDropTarget();

  // Listens for addresses from the browser helper and for the arguments of
  // a second start, which `open` opens as the command line is at start-up.
  // Each is acknowledged as soon as it waits here, and opened (the window
  // then comes to the front) once the window runs and no conversion,
  // transfer, question or dialog of ours is under way. `claimed`: the
  // hand-off lock when the program took it at its start. False when another
  // instance listens (this one takes over once it has gone) or the socket
  // cannot be made.
  using ArgumentsOpener = std::function<void(const std::vector<std::string>& arguments)>;
  bool StartHandoff(ArgumentsOpener open, quon::handoff::HandoffLock claimed = {});
  void StopHandoff();
  // Shows an address on the "Convert URL" page; true when taken.
  bool TakeAddress(const std::string& address);

  wxButton* OpenButton() const { return open_; }
  wxButton* SaveButton() const { return save_; }
  wxButton* ExitButton() const { return exit_; }
  void OnExit();
  void ShowAbout();

  // ISheetServices
  void EnableButtons(bool open, bool save, bool exit) override;
  void SetButtonTexts(const char* open, const char* save, const char* exit) override;
  void ShowBusy(bool busy) override;
  bool IsUiThread() const override;
  void PostToUi(std::function<void()> call) override;

 private:
  void LayoutButtons();
  void BringToFront();
  // Opens the waiting addresses and arguments of second starts, in the order
  // they came, while nothing is busy.
  void OpenWaitingRequests();
  // On the server's thread: false once the window is closing.
  bool QueueRequest(quon::handoff::HandoffRequest request);
  bool HasWaitingRequests();
  // Gives the focus to a control of the visible page when none has it.
  void FocusSomeControl();
  void OnPageChanged();
  int PageIndexOfBook(int bookIndex) const;

  FileDispatchCall dispatch_;
  CConverterController* controller_ = nullptr;
  std::array<ISheetPage*, 3> pages_{};
  std::array<int, 3> bookIndex_{-1, -1, -1};
  wxButton* open_ = nullptr;
  wxButton* save_ = nullptr;
  wxButton* exit_ = nullptr;
  CBusyControls busyControls_;
  quon::handoff::HandoffServer handoff_;
  std::atomic<bool> closing_{false};
  ArgumentsOpener openArguments_;
  std::mutex waitingMutex_;
  std::deque<quon::handoff::HandoffRequest> waitingRequests_;
  std::unique_ptr<ModalDialogWatch> modalDialogs_;
};

}  // namespace quon::sheet
