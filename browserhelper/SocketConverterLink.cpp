/*
 * Deliver sends the address with SendAddress. While no server answers, it retries every
 * kSocketPoll until waitForConverter has passed, then maps the result to a LinkResult.
 */
#include "browserhelper/SocketConverterLink.h"

#include <thread>

#include "platform/handoff/HandoffClient.h"
#include "platform/handoff/HandoffProtocol.h"

namespace quon::browserhelper {

SocketConverterLink::SocketConverterLink(std::optional<std::filesystem::path> socketPath,
                                         std::chrono::milliseconds replyTimeout)
    : socketPath_(std::move(socketPath)), replyTimeout_(replyTimeout) {}

LinkResult SocketConverterLink::Deliver(const std::string& address, std::chrono::milliseconds waitForConverter) {
  // Without a socket path, the link reports kNotRunning at once, with no waiting.
  if (!socketPath_) return LinkResult::kNotRunning;
  const auto deadline = std::chrono::steady_clock::now() + waitForConverter;
  handoff::SendResult sent = handoff::SendAddress(*socketPath_, address, replyTimeout_, handoff::kMaxAddressBytes);
  // Only kNoServer is retried; any other result ends the loop. A zero wait gives exactly one
  // attempt.
  while (sent == handoff::SendResult::kNoServer && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(handoff::kSocketPoll);
    sent = handoff::SendAddress(*socketPath_, address, replyTimeout_, handoff::kMaxAddressBytes);
  }
  switch (sent) {
    case handoff::SendResult::kAccepted: return LinkResult::kDelivered;
    case handoff::SendResult::kNoServer: return LinkResult::kNotRunning;
    case handoff::SendResult::kTooLong: return LinkResult::kTooLong;
    // kRefused breaks out of the switch and becomes kNoReply.
    case handoff::SendResult::kRefused: break;
  }
  return LinkResult::kNoReply;
}

}  // namespace quon::browserhelper
