#pragma once
// Blocking socket work of the request and response threads, always bounded:
// sending an answer completely or not at all, and the graceful end of a
// connection.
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

// Ends the sending side, then reads and discards until the client closes,
// an error comes, or `limit` has passed. The descriptor stays open.
void ShutdownAndDrain(int fd, std::chrono::milliseconds limit);

}  // namespace quon
