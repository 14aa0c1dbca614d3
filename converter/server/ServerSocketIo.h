#pragma once
// Blocking socket work of the request and response threads, always bounded:
// reading request lines under a per-wait and an overall deadline, sending an
// answer completely or not at all, and the graceful end of a connection.
// Sends never raise SIGPIPE; waits use poll(), so any descriptor number works.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/server/QhttpRequest.h"

namespace quon {

class RequestLineReader {
 public:
  // `byteWait` bounds each wait for more bytes, `headerTime` the whole header.
  RequestLineReader(int fd, std::chrono::milliseconds byteWait, std::chrono::milliseconds headerTime);

  // Reads the header up to its empty line into `lines` (whole lines,
  // without the empty line). False on a time-out, a closed connection, an
  // error, or a header of more than QhttpHeaderReader::kMaxHeaderBytes.
  bool readHeader(std::vector<std::string>& lines);

 private:
  // Receives more bytes into the buffer; false at the end of the connection,
  // on an error or on a time-out.
  bool fill();

  int fd_;
  std::chrono::milliseconds byteWait_;
  std::chrono::steady_clock::time_point deadline_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// Sends `head` then `body` (one call for both where it can, so the answer
// does not wait on Nagle). Returns how many bytes went out: less than all
// after an error, a closed client, or `stall` without progress.
std::size_t SendAnswer(int fd, std::string_view head, std::span<const std::uint8_t> body,
                       std::chrono::milliseconds stall);

// Ends the sending side, then reads and discards until the client closes,
// an error comes, or `limit` has passed. The descriptor stays open.
void ShutdownAndDrain(int fd, std::chrono::milliseconds limit);

}  // namespace quon
