#include "converter/shell/SecondStart.h"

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

bool HandArgumentsToRunningProgram(const std::vector<std::string>& arguments) {
  const auto socket = handoff::DefaultSocketPath();
  if (!socket) return false;
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return false;  // a relative file name could not be passed on
  return handoff::SendArguments(*socket, ArgumentsForRunningProgram(arguments, here)) ==
         handoff::SendResult::kAccepted;
}

}  // namespace quon::shell
