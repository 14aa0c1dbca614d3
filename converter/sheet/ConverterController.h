#pragma once
// The services every page and engine gets from the main window: the three
// sheet buttons (Open 1, Save 1040, Exit 2), the busy state (wait cursor and
// disabled sheet while a file loads or a conversion runs) and the HotSync
// install layer. The busy flag belongs to the window thread; a call from
// another thread is forwarded there.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/hotsync/InstallAide.h"

namespace quon::sheet {

inline constexpr int kOpenButtonId = 1;
inline constexpr int kSaveButtonId = 1040;
inline constexpr int kExitButtonId = 2;

// What the controller needs from the sheet window.
class ISheetServices {
 public:
  virtual ~ISheetServices() = default;
  virtual void EnableButtons(bool open, bool save, bool exit) = 0;
  // A null text leaves that button as it is.
  virtual void SetButtonTexts(const char* open, const char* save, const char* exit) = 0;
  // Wait cursor on and sheet disabled, or the reverse.
  virtual void ShowBusy(bool busy) = 0;
  virtual bool IsUiThread() const = 0;
  virtual void PostToUi(std::function<void()> call) = 0;
};

class CConverterController {
 public:
  // aide may be null: the program then runs without Auto Install.
  CConverterController(ISheetServices* sheet, std::unique_ptr<hotsync::InstallAide> aide);
  ~CConverterController();

  void EnableSheetButtons(bool open, bool save, bool exit);
  void SetSheetButtonTexts(const char* open, const char* save, const char* exit);

  // Balanced whatever callers do: BeginBusy only acts when not busy, EndBusy
  // only when busy.
  void BeginBusy();
  void EndBusy();
  bool IsBusy() const { return busy_; }

  bool HasInstallAide() const { return aide_ != nullptr; }
  int GetUserCount() const;
  std::optional<std::string> GetUser(int index) const;
  // The install call the engines' worker threads use: >= 0 queued, else a
  // HotSync error code; -1 without the HotSync layer.
  int InstallFile(const std::string& user, const std::string& path);
  const hotsync::InstallAide* GetInstallAide() const { return aide_.get(); }

 private:
  ISheetServices* sheet_;
  std::unique_ptr<hotsync::InstallAide> aide_;
  bool busy_ = false;
};

}  // namespace quon::sheet
