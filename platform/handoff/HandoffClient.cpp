/*
 * Sends one hand-off request line to the program serving the socket and turns the outcome into a
 * SendResult. Both public senders build the line, or nullopt when it is over the limit, and pass
 * it to SendRequest. SendRequest connects, checks the peer's uid, and only then sends the line and
 * waits for "OK".
 */
#include "platform/handoff/HandoffClient.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/handoff/HandoffProtocol.h"
#include "platform/handoff/UnixSocket.h"

namespace quon::handoff {
namespace {

// `line` (nullopt: over the sender's limit) to a program of ours.
SendResult SendRequest(const std::filesystem::path& socketPath, const std::optional<std::string>& line,
                       std::chrono::milliseconds timeout) {
  const int fd = ConnectUnix(socketPath, timeout);
  // EAGAIN means the listener's queue stayed full for the whole timeout: a program is there but
  // busy, so this is kRefused rather than kNoServer.
  if (fd < 0) return errno == EAGAIN ? SendResult::kRefused : SendResult::kNoServer;
  SendResult result = SendResult::kRefused;
  // A peer of another uid, or one whose uid cannot be read, counts as no program and is sent
  // nothing.
  if (PeerUid(fd) != static_cast<long>(::geteuid())) {
    result = SendResult::kNoServer;
  } else if (!line) {
    result = SendResult::kTooLong;
  } else {
    std::string reply;
    // The reply is read without its '\n', at most 16 bytes; anything but exactly "OK", including
    // "ERR" or a timeout, leaves kRefused.
    if (SendAll(fd, *line + "\n") && ReadLine(fd, reply, 16, timeout) && reply + "\n" == kReplyOk) {
      result = SendResult::kAccepted;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

SendResult SendAddress(const std::filesystem::path& socketPath, const std::string& address,
                       std::chrono::milliseconds timeout, std::size_t maxAddressBytes) {
  std::optional<std::string> line;
  if (address.size() <= maxAddressBytes) line = std::string(kRequestPrefix) + address;
  return SendRequest(socketPath, line, timeout);
}

SendResult SendArguments(const std::filesystem::path& socketPath, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout) {
  return SendRequest(socketPath, FormatArgumentsRequest(arguments), timeout);
}

}  // namespace quon::handoff
