#pragma once
// Message boxes and file dialogs of the program, shown only on the window
// thread. Test builds install hooks here so that no box or dialog ever waits
// for a person.

#include <functional>
#include <optional>
#include <string>

class wxEvtHandler;
class wxWindow;

namespace quon::sheet {

struct MessageBoxCall {
  std::string text;
  std::string title;
  long style = 0;  // wxOK | wxICON_*
};

// Returns wxOK, wxYES, wxNO or wxCANCEL like wxMessageBox; a Yes/No box
// closed without an answer (Escape, its close button) returns wxNO.
int ShowMessageBox(const std::string& text, const std::string& title, long style, wxWindow* parent);

struct FileDialogCall {
  bool save = false;
  std::string message;
  std::string defaultFolder;
  std::string defaultName;
  std::string filter;
};

// The chosen path, or nullopt when cancelled.
std::optional<std::string> ShowFileDialog(const FileDialogCall& call, wxWindow* parent);

using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
using FileDialogHook = std::function<std::optional<std::string>(const FileDialogCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetFileDialogHook(FileDialogHook hook);

// Runs `call` on the window thread through `handler`: at once when called
// there, else later in posting order. Calls still waiting when the handler is
// destroyed are dropped with it.
void RunOnUiThread(wxEvtHandler& handler, std::function<void()> call);

}  // namespace quon::sheet
