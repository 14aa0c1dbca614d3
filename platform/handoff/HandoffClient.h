#pragma once
// Sending end of the hand-off: passes one address (the browser helper) or a
// second start's arguments to the running program.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace quon::handoff {

enum class SendResult {
  kAccepted,   // "OK": the window took the request
  kRefused,    // "ERR", no reply in time, or a listener too busy to connect
  kNoServer,   // no program of ours listens: start the program instead
  kTooLong,    // a program listens, but the request is over the sender's
               // limit: nothing was sent
};

// Connects (a full listener queue counts against `timeout` too), applies the
// sender's length limit only once a program of ours was found, then sends
// "URL <address>" and waits up to `timeout` for the reply. A listener of
// another user is never sent anything and counts as no program.
SendResult SendAddress(const std::filesystem::path& socketPath, const std::string& address,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000),
                       std::size_t maxAddressBytes = std::numeric_limits<std::size_t>::max());

// The same for a second start's arguments ("ARGS"): kTooLong when they do
// not fit one request line or one of them is empty.
SendResult SendArguments(const std::filesystem::path& socketPath, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

}  // namespace quon::handoff
