/*
 * Keeps one TabState per tab id from browser events and turns a hand-off request into an offer to
 * a running converter through the link. Only when the link reports that no converter is running
 * does it start one through the process starter. startedConverterDue_ is shared across all tabs:
 * it holds a deadline after a start, and the next HandOff waits up to that deadline.
 */
#include "browserhelper/BrowserHelper.h"

#include <algorithm>

#include "browserhelper/AddressEncoding.h"
#include "browserhelper/HostNames.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/log/Log.h"

namespace quon::browserhelper {

const char* HandOffResultWord(HandOffResult result) {
  switch (result) {
    case HandOffResult::kDelivered: return "delivered";
    case HandOffResult::kStarted: return "started";
    case HandOffResult::kNothing: return "nothing";
    case HandOffResult::kError: break;
  }
  return "error";
}

BrowserHelper::BrowserHelper(IConverterLink& link, IProcessStarter& starter,
                             std::chrono::milliseconds startedConverterWait)
    : link_(link), starter_(starter), startedConverterWait_(startedConverterWait) {}

void BrowserHelper::DocumentComplete(std::int64_t tab, const std::string& url) {
  // operator[] creates the tab's state on its first document.
  TabState& state = tabs_[tab];
  state.address = url;
  state.documentComplete = true;
}

void BrowserHelper::DownloadComplete(std::int64_t tab, const std::string& url) {
  const auto it = tabs_.find(tab);
  // A download for an unknown tab, or for a tab that has not yet completed a document, is ignored.
  if (it != tabs_.end() && it->second.documentComplete) it->second.address = url;
}

void BrowserHelper::Quit(std::int64_t tab) { tabs_.erase(tab); }

HandOffResult BrowserHelper::HandOff(std::int64_t tab) {
  const auto it = tabs_.find(tab);
  if (it == tabs_.end() || it->second.address.empty()) return HandOffResult::kNothing;
  const std::string address = EncodeAddress(it->second.address);

  std::chrono::milliseconds wait{0};
  if (startedConverterDue_) {
    // The time left until the started converter is due, rounded up: 1.2 ms left becomes a 2 ms
    // wait. A deadline already passed gives a negative value, which is clamped to 0 on the next
    // line.
    wait = std::chrono::ceil<std::chrono::milliseconds>(*startedConverterDue_ - std::chrono::steady_clock::now());
    wait = std::max(wait, std::chrono::milliseconds(0));
  }
  const LinkResult delivered = link_.Deliver(address, wait);
  // Once a converter answered, or the started one never came, nothing is on its way.
  startedConverterDue_.reset();
  switch (delivered) {
    case LinkResult::kDelivered: return HandOffResult::kDelivered;
    case LinkResult::kNoReply:
    case LinkResult::kTooLong: return HandOffResult::kNothing;
    case LinkResult::kNotRunning: break;
  }

  // On this path the size limit is checked here; when a converter is found, the link reports
  // kTooLong itself.
  if (address.size() > handoff::kMaxAddressBytes) return HandOffResult::kNothing;
  std::string error;
  if (!starter_.Start({"-c", "-a", address}, error)) {
    log::Diagnostic("cannot start the converter: " + error + "\n");
    return HandOffResult::kError;
  }
  // The deadline is set only after a successful start, so later hand-offs wait for this converter
  // instead of starting another.
  startedConverterDue_ = std::chrono::steady_clock::now() + startedConverterWait_;
  return HandOffResult::kStarted;
}

}  // namespace quon::browserhelper
