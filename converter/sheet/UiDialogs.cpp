#include "converter/sheet/UiDialogs.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

namespace quon::sheet {
namespace {

MessageBoxHook& BoxHook() {
  static MessageBoxHook hook;
  return hook;
}

FileDialogHook& DialogHook() {
  static FileDialogHook hook;
  return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { BoxHook() = std::move(hook); }
void SetFileDialogHook(FileDialogHook hook) { DialogHook() = std::move(hook); }

int ShowMessageBox(const std::string& text, const std::string& title, long style, wxWindow* parent) {
  wxASSERT_MSG(wxIsMainThread(), "message boxes belong to the window thread");
  if (BoxHook()) return BoxHook()({text, title, style});
  const int answer = wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(title), style, parent);
  // GTK reports Escape and the close button of a Yes/No box as Cancel, a
  // button the box does not have. Every Yes of this program's questions
  // discards, replaces or stops something: closing the box must not.
  const bool question = (style & wxYES_NO) != 0 && (style & wxCANCEL) == 0;
  return question && answer != wxYES ? wxNO : answer;
}

std::optional<std::string> ShowFileDialog(const FileDialogCall& call, wxWindow* parent) {
  wxASSERT_MSG(wxIsMainThread(), "file dialogs belong to the window thread");
  if (DialogHook()) return DialogHook()(call);
  const long style = call.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  wxFileDialog dialog(parent, wxString::FromUTF8(call.message), wxString::FromUTF8(call.defaultFolder),
                      wxString::FromUTF8(call.defaultName), wxString::FromUTF8(call.filter), style);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return std::string(dialog.GetPath().utf8_str());
}

void RunOnUiThread(wxEvtHandler& handler, std::function<void()> call) {
  if (wxIsMainThread()) {
    call();
    return;
  }
  handler.CallAfter(std::move(call));
}

}  // namespace quon::sheet
