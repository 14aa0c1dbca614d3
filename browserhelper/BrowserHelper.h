#pragma once
// The helper's state machine, one state per browser tab: it follows the
// tab's navigation and keeps the address of the page on screen, and on
// request hands that address to a running converter or starts one with it.
//   DocumentComplete   address := url, the tab has completed a document
//   DownloadComplete   address := url, but only after a DocumentComplete
//   Quit               the tab's state is dropped
//   HandOff            see HandOff below
// Display-free: the converter is reached through IConverterLink and started
// through IProcessStarter.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "browserhelper/ConverterLink.h"
#include "browserhelper/ProcessStarter.h"
#include "platform/handoff/HandoffProtocol.h"

namespace quon::browserhelper {

enum class HandOffResult { kDelivered, kStarted, kNothing, kError };

// "delivered", "started", "nothing" or "error": the words of the replies.
const char* HandOffResultWord(HandOffResult result);

class BrowserHelper {
 public:
  // A converter that could not be started is a diagnostic line.
  BrowserHelper(IConverterLink& link, IProcessStarter& starter,
                std::chrono::milliseconds startedConverterWait = handoff::kStartingConverterWait);

  void DocumentComplete(std::int64_t tab, const std::string& url);
  void DownloadComplete(std::int64_t tab, const std::string& url);
  void Quit(std::int64_t tab);

  // No address yet: nothing. Otherwise the address is encoded and offered to
  // a running converter; once one was found nothing is ever started, even
  // when it did not take the address. With none running, the converter is
  // started with "-c -a <address>"; until it listens (at most
  // startedConverterWait) the next hand-offs wait for it instead of starting
  // another, so a burst of clicks opens one converter. An address over the
  // hand-off limit is refused on both paths, never cut.
  HandOffResult HandOff(std::int64_t tab);

 private:
  struct TabState {
    std::string address;
    bool documentComplete = false;
  };

  IConverterLink& link_;
  IProcessStarter& starter_;
  std::chrono::milliseconds startedConverterWait_;
  // While set, a converter this helper started may still be on its way.
  std::optional<std::chrono::steady_clock::time_point> startedConverterDue_;
  std::unordered_map<std::int64_t, TabState> tabs_;
};

}  // namespace quon::browserhelper
