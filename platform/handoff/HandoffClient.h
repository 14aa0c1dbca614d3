#pragma once
// Sending end of the browser hand-off: passes one address to the running
// program.

#include <chrono>
#include <filesystem>
#include <string>

namespace quon::handoff {

enum class SendResult {
  kAccepted,   // "OK": the window took the address
  kRefused,    // "ERR" or no reply in time
  kNoServer,   // nobody listens: start the program instead
};

SendResult SendAddress(const std::filesystem::path& socketPath, const std::string& address,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

}  // namespace quon::handoff
