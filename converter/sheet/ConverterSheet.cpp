/*
 * Builds and runs the main property sheet. Pages are inserted in index order, and book positions
 * are mapped back to page indexes; the three buttons are placed by hand below the book and act on
 * the visible page. Closing is decided by MayClose from the busy flag and each page's
 * ConfirmClose. Hand-off requests arrive on the server's thread, are queued under waitingMutex_
 * and acknowledged at once, then opened on the window thread by OpenWaitingRequests, posted after
 * queueing, on idle, after the busy state ends and on the modal dialog watch's callback. Methods
 * that touch the buttons do nothing until FinishInit has created them.
 */
#include "converter/sheet/ConverterSheet.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "converter/sheet/AboutDialog.h"
#include "converter/sheet/ConverterDropTarget.h"
#include "converter/sheet/ModalDialogWatch.h"
#include "converter/sheet/Resources.h"
#include "converter/sheet/SheetLogic.h"
#include "converter/sheet/SheetTexts.h"
#include "converter/sheet/UiDialogs.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/log/Log.h"

namespace quon::sheet {

namespace {
// Pixels between the buttons and the window's bottom edge; the reserved strip below the book holds
// twice this around a button's height.
constexpr int kButtonMargin = 8;
}

CQuonConverterSheet::CQuonConverterSheet(FileDispatchCall dispatch)
    : dispatch_(std::move(dispatch)) {
  Create(nullptr, wxID_ANY, text::kSheetTitle, wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX);
  SetIcon(ProgramIcon());
  SetEscapeId(wxID_NONE);
}

CQuonConverterSheet::~CQuonConverterSheet() { StopHandoff(); }

void CQuonConverterSheet::AddSheetPage(int index, ISheetPage* page, const char* title) {
  if (index < 0 || index > 2 || page == nullptr) return;
  // Pages come in any order; their tabs stand in index order.
  int position = 0;
  for (int i = 0; i < 3; ++i) {
    if (pages_[static_cast<std::size_t>(i)] == nullptr) continue;
    if (i < index) ++position;
    else ++bookIndex_[static_cast<std::size_t>(i)];
  }
  pages_[static_cast<std::size_t>(index)] = page;
  bookIndex_[static_cast<std::size_t>(index)] = position;
  GetBookCtrl()->InsertPage(static_cast<size_t>(position), page->PageWindow(), wxString::FromUTF8(title));
}

void CQuonConverterSheet::FinishInit() {
  open_ = new wxButton(this, kOpenButtonId, "Open");
  save_ = new wxButton(this, kSaveButtonId, "Save");
  exit_ = new wxButton(this, kExitButtonId, "Exit");
  save_->Disable();
  const int buttonHeight = open_->GetBestSize().y;
  // The buttons are not in the sizer; this spacer only reserves room for them, and LayoutButtons
  // places them over it.
  GetSizer()->AddSpacer(buttonHeight + 2 * kButtonMargin);
  LayoutDialog();

  open_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const int page = ActivePageIndex();
    // Open acts only on the image and video pages; the URL page ignores it.
    if (page == kImagePage || page == kVideoPage) pages_[static_cast<std::size_t>(page)]->OnOpen();
  });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const int page = ActivePageIndex();
    if (page >= 0) pages_[static_cast<std::size_t>(page)]->OnSave();
  });
  exit_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExit(); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    // Deferred so the buttons are placed after the sizer has applied the new size.
    CallAfter([this] { LayoutButtons(); });
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that cannot be vetoed ends the modal loop without asking the pages.
    if (!e.CanVeto()) {
      EndModal(0);
      return;
    }
    // Each page's ConfirmClose is wrapped as a call, so MayClose runs them itself in page order.
    std::vector<std::function<int()>> chain;
    for (ISheetPage* page : pages_) {
      if (page != nullptr) chain.push_back([page] { return page->ConfirmClose(); });
    }
    if (MayClose(controller_ != nullptr && controller_->IsBusy(), chain)) {
      EndModal(0);
    } else {
      e.Veto();
    }
  });
  // Coming back from a message box or from another program, the sheet may
  // have no focused control left.
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
    e.Skip();
    if (e.GetActive()) CallAfter([this] { FocusSomeControl(); });
  });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) {
      OnExit();
      return;
    }
    if (e.GetKeyCode() == WXK_F1) {
      ShowAbout();
      return;
    }
    e.Skip();
  });
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(text::kAboutCommandId, text::kAboutMenuItem);
    PopupMenu(&menu);
  });
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowAbout(); }, text::kAboutCommandId);
  // The tabs stay enabled while busy (they hold the progress bars): the page
  // at work stays in front.
  GetBookCtrl()->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, [this](wxBookCtrlEvent& e) {
    // Only events from the book itself are vetoed; nested book controls inside a page still
    // switch.
    if (e.GetEventObject() == GetBookCtrl() && busyControls_.IsActive()) {
      e.Veto();
      return;
    }
    e.Skip();
  });
  GetBookCtrl()->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    e.Skip();
    if (e.GetEventObject() == GetBookCtrl()) OnPageChanged();
  });
  LayoutButtons();
  OnPageChanged();
}

void CQuonConverterSheet::LayoutButtons() {
  if (open_ == nullptr) return;
  const wxSize client = GetClientSize();
  const int height = open_->GetBestSize().y;
  // With a client height of 400 and a button height of 30, the buttons' top edge is at 362.
  const int y = client.y - height - kButtonMargin;
  const auto places = ButtonLayout(client.x);
  wxButton* buttons[3] = {open_, save_, exit_};
  for (int i = 0; i < 3; ++i) buttons[i]->SetSize(places[i].x, y, places[i].width, height);
}

int CQuonConverterSheet::PageIndexOfBook(int bookIndex) const {
  for (int i = 0; i < 3; ++i) {
    // The bookIndex >= 0 test keeps "no selection" (-1) from matching an unused slot, which also
    // holds -1.
    if (bookIndex_[static_cast<std::size_t>(i)] == bookIndex && bookIndex >= 0) return i;
  }
  return -1;
}

int CQuonConverterSheet::ActivePageIndex() const {
  return PageIndexOfBook(GetBookCtrl()->GetSelection());
}

void CQuonConverterSheet::SelectPage(int index) {
  if (index < 0 || index > 2 || pages_[static_cast<std::size_t>(index)] == nullptr) return;
  const int book = bookIndex_[static_cast<std::size_t>(index)];
  if (GetBookCtrl()->GetSelection() == book) return;
  GetBookCtrl()->SetSelection(static_cast<size_t>(book));
  // Not every port reports a programmatic change; the page must hear of it.
  if (open_ != nullptr) OnPageChanged();
}

void CQuonConverterSheet::OnPageChanged() {
  const int page = ActivePageIndex();
  if (page >= 0) pages_[static_cast<std::size_t>(page)]->OnActivated();
}

void CQuonConverterSheet::OnExit() {
  Close(false);
}

void CQuonConverterSheet::ShowAbout() {
  CAboutDlg about(this);
  about.ShowModal();
}

bool CQuonConverterSheet::HandleDroppedFile(const wxArrayString& files, bool testOnly) {
  std::vector<std::string> names;
  for (const auto& f : files) names.emplace_back(f.utf8_str());
  return quon::sheet::HandleDroppedFile(
      names, testOnly, controller_ != nullptr && controller_->IsBusy(), dispatch_,
      [this](const std::string& t, const std::string& title, MessageIcon icon) {
        ShowMessageBox(t, title, wxOK | (icon == MessageIcon::kError ? wxICON_ERROR : wxICON_INFORMATION),
                       this);
      });
}

wxDropTarget* CQuonConverterSheet::MakeDropTarget() {
  return new CConverterDropTarget(
      [this](const wxArrayString& files) { return HandleDroppedFile(files, false); },
      [this] { return controller_ != nullptr && controller_->IsBusy(); });
}

bool CQuonConverterSheet::StartHandoff(ArgumentsOpener open, quon::handoff::HandoffLock claimed) {
  openArguments_ = std::move(open);
  // Runs OpenWaitingRequests once the watch calls back, deferred to the window thread.
  modalDialogs_ = std::make_unique<ModalDialogWatch>(this, [this] { CallAfter([this] { OpenWaitingRequests(); }); });
  // The idle handler catches requests whose earlier attempt was held back by a dialog or the busy
  // state.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    e.Skip();
    if (HasWaitingRequests()) OpenWaitingRequests();
  });
  const auto path = quon::handoff::DefaultSocketPath();
  // Without a socket path no server starts and hand-offs are not received.
  if (!path) return false;
  const auto result = handoff_.Start(
      *path,
      [this](const std::string& address) {
        return QueueRequest({quon::handoff::HandoffRequest::Kind::kAddress, address, {}});
      },
      [this](const std::vector<std::string>& arguments) {
        return QueueRequest({quon::handoff::HandoffRequest::Kind::kArguments, {}, arguments});
      },
      std::move(claimed));
  return result == quon::handoff::HandoffServer::StartResult::kListening;
}

void CQuonConverterSheet::StopHandoff() {
  {
    std::lock_guard lock(waitingMutex_);
    // Set under the lock before the server stops, so a concurrent QueueRequest refuses rather than
    // queues.
    closing_ = true;
  }
  handoff_.Stop();
  std::lock_guard lock(waitingMutex_);
  waitingRequests_.clear();
}

bool CQuonConverterSheet::QueueRequest(quon::handoff::HandoffRequest request) {
  // Taken at once, not when opened: a question or dialog of ours may hold
  // the window thread for as long as the user pleases, and a sender that
  // heard nothing would open a second program.
  {
    std::lock_guard lock(waitingMutex_);
    // Arguments are refused when no opener was given, so the sender learns they were not taken.
    if (closing_ || (request.kind == quon::handoff::HandoffRequest::Kind::kArguments && !openArguments_)) {
      return false;
    }
    waitingRequests_.push_back(std::move(request));
  }
  CallAfter([this] { OpenWaitingRequests(); });
  return true;
}

bool CQuonConverterSheet::HasWaitingRequests() {
  std::lock_guard lock(waitingMutex_);
  return !waitingRequests_.empty();
}

bool CQuonConverterSheet::TakeAddress(const std::string& address) {
  ISheetPage* urlPage = pages_[kUrlPage];
  if (urlPage != nullptr) {
    SelectPage(kUrlPage);
    if (!urlPage->TakeAddress(address)) return false;
  } else {
    // Without a URL page the address is only logged; the call still counts as taken and the window
    // comes forward.
    quon::log::DiagnosticF("page address handed over: %s\n", address.c_str());
  }
  BringToFront();
  return true;
}

void CQuonConverterSheet::OpenWaitingRequests() {
  // Opening a file or switching the user under a dialog or a running
  // conversion would pull the ground from under them: the requests wait.
  while (!closing_ && IsModal() && modalDialogs_ != nullptr && modalDialogs_->OpenDialogs() == 0 &&
         !(controller_ != nullptr && controller_->IsBusy())) {
    quon::handoff::HandoffRequest request;
    {
      std::lock_guard lock(waitingMutex_);
      if (waitingRequests_.empty()) return;
      request = std::move(waitingRequests_.front());
      waitingRequests_.pop_front();
    }
    if (request.kind == quon::handoff::HandoffRequest::Kind::kAddress) {
      TakeAddress(request.address);
    } else {
      openArguments_(request.arguments);
      BringToFront();
    }
  }
}

void CQuonConverterSheet::BringToFront() {
  Iconize(false);
  Raise();
  RequestUserAttention();
}

void CQuonConverterSheet::EnableButtons(bool open, bool save, bool exit) {
  if (open_ == nullptr) return;
  open_->Enable(open);
  save_->Enable(save);
  exit_->Enable(exit);
}

void CQuonConverterSheet::SetButtonTexts(const char* open, const char* save, const char* exit) {
  if (open_ == nullptr) return;
  // A hidden button keeps its label.
  if (open != nullptr && open_->IsShown()) open_->SetLabel(open);
  if (save != nullptr && save_->IsShown()) save_->SetLabel(save);
  if (exit != nullptr && exit_->IsShown()) exit_->SetLabel(exit);
}

void CQuonConverterSheet::ShowBusy(bool busy) {
  // The controls go, not the sheet: a disabled sheet would take its
  // progress bars with it, and GTK draws those empty.
  if (busy) {
    wxBeginBusyCursor();
    // The busy cursor and the disabled controls come and go together; Restore runs before the
    // cursor ends.
    busyControls_.Disable(this);
  } else {
    busyControls_.Restore();
    wxEndBusyCursor();
    FocusSomeControl();
    // Once the busy state has ended, hand-offs that waited for it open.
    if (HasWaitingRequests()) CallAfter([this] { OpenWaitingRequests(); });
  }
}

void CQuonConverterSheet::FocusSomeControl() {
  // Without a focused control GTK hands key presses to no one, and Escape
  // (Exit) or F1 (About) would do nothing.
  if (wxWindow::FindFocus() != nullptr || !IsShown()) return;
  if (wxWindow* page = GetBookCtrl()->GetCurrentPage()) {
    page->SetFocus();
  } else if (open_ != nullptr) {
    open_->SetFocus();
  }
}

bool CQuonConverterSheet::IsUiThread() const { return wxIsMainThread(); }

void CQuonConverterSheet::PostToUi(std::function<void()> call) { CallAfter(std::move(call)); }

}  // namespace quon::sheet
