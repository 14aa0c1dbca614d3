/*
 * Runs the shared Open and Save As flows on top of ShowFileDialog and ShowMessageBox, returning
 * each chosen file as FileParts from SplitPath. OpenOnPage builds an OpenedFile and brackets the
 * page's open callback with the controller's BeginBusy and EndBusy. AskFileToSave adds ".pdb"
 * where needed, asks before replacing a file the dialog never saw, and returns nullopt for targets
 * TargetWritable rejects.
 */
#include "converter/sheet/PageFiles.h"

#include <wx/msgdlg.h>

#include <filesystem>
#include <system_error>

#include "converter/sheet/ConverterController.h"
#include "converter/sheet/PageRules.h"
#include "converter/sheet/SheetTexts.h"
#include "converter/sheet/UiDialogs.h"

namespace quon::sheet {

std::optional<FileParts> AskFileToOpen(const std::string& filter, wxWindow* parent) {
  FileDialogCall call;
  call.save = false;
  call.message = text::kOpenDialogTitle;
  call.filter = filter;
  const auto chosen = ShowFileDialog(call, parent);
  if (!chosen) return std::nullopt;
  return SplitPath(*chosen);
}

int OpenOnPage(CConverterController& controller, const std::string& path, const std::string& fileName,
               const std::string& extension, const std::function<int(const OpenedFile& file)>& open) {
  OpenedFile file;
  file.path = path;
  file.fileName = fileName;
  // The dot is stripped: ".jpg" becomes "jpg", and an extension given without a dot is kept as it
  // is.
  file.extension = !extension.empty() && extension.front() == '.' ? extension.substr(1) : extension;
  const std::size_t slash = path.rfind('/');
  // Keeps the trailing '/': "/home/u/a.jpg" gives "/home/u/".
  file.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  file.title = TitleFromFileName(fileName);
  controller.BeginBusy();
  const int result = open(file);
  // The buttons are enabled only on success; EndBusy runs either way.
  if (result == 0) controller.EnableSheetButtons(true, true, true);
  controller.EndBusy();
  return result;
}

std::optional<FileParts> AskFileToSave(const std::string& folder, const std::string& databaseName,
                                       wxWindow* parent) {
  FileDialogCall call;
  call.save = true;
  call.message = text::kSaveAsTitle;
  call.defaultFolder = folder;
  call.defaultName = DefaultSaveName(databaseName);
  call.filter = kSaveFileFilter;
  const auto chosen = ShowFileDialog(call, parent);
  if (!chosen) return std::nullopt;
  // "/tmp/pic" becomes "/tmp/pic.pdb", while "/tmp/pic.PDB" is kept unchanged.
  const std::string path = WithPdbExtension(*chosen);
  // The dialog asked about the name as typed, not about the one with ".pdb".
  std::error_code ec;
  // Asked only when the suffix was added; an error from exists counts as no file.
  if (path != *chosen && std::filesystem::exists(path, ec) &&
      ShowMessageBox(path + text::kReplaceQuestionSuffix, text::kSaveAsTitle, wxYES_NO | wxICON_WARNING,
                     parent) != wxYES) {
    return std::nullopt;
  }
  // Checked before anything starts, so that no conversion ends in a failed save for it.
  if (!TargetWritable(path)) {
    ShowMessageBox(path + text::kCannotWriteSuffix, text::kSaveErrorTitle, wxOK | wxICON_ERROR, parent);
    return std::nullopt;
  }
  return SplitPath(path);
}

}  // namespace quon::sheet
