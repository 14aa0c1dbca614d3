#pragma once
// Sending an answer for the request and response threads, always bounded:
// completely or not at all (the graceful end of a connection is
// net::ShutdownAndDrain).
// Sends never raise SIGPIPE; waits use poll(), so any descriptor number works.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quon {

// Sends `head` then `body` (one call for both where it can, so the answer
// does not wait on Nagle). Returns how many bytes went out: less than all
// after an error, a closed client, or `stall` without progress.
std::size_t SendAnswer(int fd, std::string_view head, std::span<const std::uint8_t> body,
                       std::chrono::milliseconds stall);

}  // namespace quon
