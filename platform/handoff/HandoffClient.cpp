#include "platform/handoff/HandoffClient.h"

#include <unistd.h>

#include "platform/handoff/HandoffProtocol.h"
#include "platform/handoff/UnixSocket.h"

namespace quon::handoff {

SendResult SendAddress(const std::filesystem::path& socketPath, const std::string& address,
                       std::chrono::milliseconds timeout) {
  const int fd = ConnectUnix(socketPath);
  if (fd < 0) return SendResult::kNoServer;
  std::string reply;
  const bool sent = SendAll(fd, std::string(kRequestPrefix) + address + "\n");
  const bool answered = sent && ReadLine(fd, reply, 16, timeout);
  ::close(fd);
  return answered && reply + "\n" == kReplyOk ? SendResult::kAccepted : SendResult::kRefused;
}

}  // namespace quon::handoff
