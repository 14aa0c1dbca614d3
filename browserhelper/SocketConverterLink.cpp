#include "browserhelper/SocketConverterLink.h"

#include "platform/handoff/HandoffClient.h"
#include "platform/handoff/HandoffProtocol.h"

namespace quon::browserhelper {

SocketConverterLink::SocketConverterLink(std::optional<std::filesystem::path> socketPath,
                                         std::chrono::milliseconds replyTimeout)
    : socketPath_(std::move(socketPath)), replyTimeout_(replyTimeout) {}

LinkResult SocketConverterLink::Deliver(const std::string& address) {
  if (!socketPath_) return LinkResult::kNotRunning;
  switch (handoff::SendAddress(*socketPath_, address, replyTimeout_, handoff::kMaxAddressBytes)) {
    case handoff::SendResult::kAccepted: return LinkResult::kDelivered;
    case handoff::SendResult::kNoServer: return LinkResult::kNotRunning;
    case handoff::SendResult::kTooLong: return LinkResult::kTooLong;
    case handoff::SendResult::kRefused: break;
  }
  return LinkResult::kNoReply;
}

}  // namespace quon::browserhelper
