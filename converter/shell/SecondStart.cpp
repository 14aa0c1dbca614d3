#include "converter/shell/SecondStart.h"

#include <thread>

#include "platform/handoff/HandoffClient.h"
#include "platform/handoff/HandoffProtocol.h"

namespace quon::shell {

std::vector<std::string> ArgumentsForRunningProgram(const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& currentFolder) {
  std::vector<std::string> forwarded;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;  // the command line skips them too
    // Only the first argument can name a file, and only when it is no option.
    if (forwarded.empty() && argument.front() != '-' && std::filesystem::path(argument).is_relative()) {
      forwarded.push_back((currentFolder / argument).string());
    } else {
      forwarded.push_back(argument);
    }
  }
  return forwarded;
}

StartClaim ClaimOrHandOver(const std::vector<std::string>& arguments, const std::filesystem::path& socketPath,
                           std::chrono::milliseconds socketWait) {
  StartClaim start;
  const auto deadline = std::chrono::steady_clock::now() + socketWait;
  for (;;) {
    const auto claim = start.lock.TryClaim(socketPath);
    if (claim == handoff::HandoffLock::Claim::kClaimed) {
      start.role = StartClaim::Role::kFirst;
      return start;
    }
    switch (handoff::SendArguments(socketPath, arguments)) {
      case handoff::SendResult::kAccepted:
        start.role = StartClaim::Role::kHandedOver;
        return start;
      case handoff::SendResult::kRefused:
      case handoff::SendResult::kTooLong:
        return start;  // kAlone
      case handoff::SendResult::kNoServer: break;
    }
    // Without a lock there is nobody to wait for.
    if (claim == handoff::HandoffLock::Claim::kUnavailable || std::chrono::steady_clock::now() >= deadline) {
      return start;
    }
    std::this_thread::sleep_for(handoff::kSocketPoll);
  }
}

StartClaim ClaimOrHandOver(const std::vector<std::string>& arguments) {
  const auto socket = handoff::DefaultSocketPath();
  if (!socket) return {};
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return {};  // a relative file name could not be passed on
  return ClaimOrHandOver(ArgumentsForRunningProgram(arguments, here), *socket);
}

}  // namespace quon::shell
