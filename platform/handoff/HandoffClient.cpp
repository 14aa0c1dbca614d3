#include "platform/handoff/HandoffClient.h"

#include <unistd.h>

#include <cerrno>

#include "platform/handoff/HandoffProtocol.h"
#include "platform/handoff/UnixSocket.h"

namespace quon::handoff {

SendResult SendAddress(const std::filesystem::path& socketPath, const std::string& address,
                       std::chrono::milliseconds timeout, std::size_t maxAddressBytes) {
  const int fd = ConnectUnix(socketPath, timeout);
  if (fd < 0) return errno == EAGAIN ? SendResult::kRefused : SendResult::kNoServer;
  SendResult result = SendResult::kRefused;
  if (PeerUid(fd) != static_cast<long>(::geteuid())) {
    result = SendResult::kNoServer;
  } else if (address.size() > maxAddressBytes) {
    result = SendResult::kTooLong;
  } else {
    std::string reply;
    if (SendAll(fd, std::string(kRequestPrefix) + address + "\n") &&
        ReadLine(fd, reply, 16, timeout) && reply + "\n" == kReplyOk) {
      result = SendResult::kAccepted;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace quon::handoff
