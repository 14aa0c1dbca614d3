#pragma once
// What the main sheet asks of each of its pages ("Convert Image", "Convert
// Video", "Convert URL"). A page that does not exist yet is simply absent.

#include <string>

class wxWindow;
namespace quon {
class SettingsStore;
}

namespace quon::sheet {

class ISheetPage {
 public:
  virtual ~ISheetPage() = default;
  virtual wxWindow* PageWindow() = 0;
  // The page became the visible one: relabel and enable the sheet buttons.
  virtual void OnActivated() = 0;
  virtual void OnOpen() {}
  virtual void OnSave() {}
  // Nonzero keeps the program open (unsaved work the user wants to keep).
  virtual int ConfirmClose() { return 0; }
  // Called once after the sheet's loop ended, before the settings are saved.
  virtual void SaveSettings(quon::SettingsStore&) {}
  // The URL page takes an address from the browser hand-off; the others
  // refuse it.
  virtual bool TakeAddress(const std::string&) { return false; }
};

}  // namespace quon::sheet
