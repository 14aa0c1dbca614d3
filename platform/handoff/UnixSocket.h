#pragma once
// Small helpers over AF_UNIX stream sockets shared by both hand-off ends.

#include <chrono>
#include <filesystem>
#include <string>

namespace quon::handoff {

// A connected client socket, or -1 with errno set. A listener whose queue
// stays full for `timeout` gives EAGAIN (zero: wait as long as it takes).
int ConnectUnix(const std::filesystem::path& path,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// The user id of the process that listens at the other end of `fd`, or -1.
long PeerUid(int fd);

// Sends all of `data` (MSG_NOSIGNAL); false on failure.
bool SendAll(int fd, const std::string& data);

// Reads up to and without the first '\n' within `timeout`, at most maxBytes.
// False on timeout, error, early end or an over-long line.
bool ReadLine(int fd, std::string& line, std::size_t maxBytes, std::chrono::milliseconds timeout);

}  // namespace quon::handoff
