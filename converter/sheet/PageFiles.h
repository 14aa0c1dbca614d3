#pragma once
// Open and Save As as the image and video pages both do them: the file
// dialogs, the busy state around opening a file, the ".pdb" a chosen name
// gets, the question before replacing a file the dialog did not ask about,
// and the check that the chosen file can be written before any work starts.

#include <functional>
#include <optional>
#include <string>

#include "converter/sheet/FileTarget.h"

class wxWindow;

namespace quon::sheet {

class CConverterController;

// The file chosen in the Open dialog, or nullopt when cancelled.
std::optional<FileParts> AskFileToOpen(const std::string& filter, wxWindow* parent);

// A file a page opens, as the page shows it.
struct OpenedFile {
  std::string path;
  std::string fileName;   // with its extension
  std::string extension;  // without its dot
  std::string folder;     // with its trailing '/'; "" for a bare name
  std::string title;      // the file name without its extension
};

// Runs `open` with the sheet busy; when it gives 0 the sheet's three buttons
// are enabled. Returns what `open` gave.
int OpenOnPage(CConverterController& controller, const std::string& path, const std::string& fileName,
               const std::string& extension, const std::function<int(const OpenedFile& file)>& open);

// The Save As dialog, starting in `folder` with a name made from
// `databaseName`. The chosen database file, or nullopt when the user cancels
// or declines to replace it, or when it cannot be written (after a box).
std::optional<FileParts> AskFileToSave(const std::string& folder, const std::string& databaseName,
                                       wxWindow* parent);

}  // namespace quon::sheet
