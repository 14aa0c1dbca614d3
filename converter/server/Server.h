#pragma once
// Starting and stopping the built-in QHTTP server, in this process. The
// QHTTP client starts it when no remote publisher is configured and stops it
// when the download queue ends.

namespace quon {

// Starts the server on 127.0.0.1:23876 with the upstream proxy given (a null
// host: none). 0 once the listener and the fetch engine are ready; nonzero
// when the server cannot listen (the port is held, e.g. by a second
// converter), with nothing left running.
int Server_start(const char* proxyHost, int proxyPort);
// Stops the server; returns 0 once every server thread has ended.
int Server_stop();

}  // namespace quon
