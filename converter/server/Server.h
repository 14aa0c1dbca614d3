#pragma once
// Starting and stopping the built-in QHTTP server, in this process. The
// QHTTP client starts it when no remote publisher is configured and stops it
// when the download queue ends.

#include <cstdint>

#include "converter/server/ServerSettings.h"

namespace quon {

// Starts the server on 127.0.0.1 at `port` (the converter's 23876, which the
// viewers and the transfer client know; 0: a free port the system chooses,
// as tests do) with the upstream proxy given (a null host: none). 0 once the
// listener and the fetch engine are ready; nonzero when the server cannot
// listen (the port is held, e.g. by a second converter), with nothing left
// running.
int Server_start(const char* proxyHost, int proxyPort, std::uint16_t port = kServerPort);
// The port the running server listens on; 0 while it is stopped.
std::uint16_t Server_port();
// Stops the server; returns 0 once every server thread has ended.
int Server_stop();

}  // namespace quon
