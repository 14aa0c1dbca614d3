#pragma once
// Every time limit of the server in one place. Tests shorten them before a
// start; the server reads them when its threads need them.

#include <chrono>

namespace quon {

struct ServerTimeouts {
  // Longest wait for the next bytes of a request.
  std::chrono::milliseconds requestByte{60000};
  // Longest time a whole request header may take, however it trickles in.
  std::chrono::milliseconds requestHeader{60000};
  // Longest wait for a client to take more of an answer.
  std::chrono::milliseconds answerSend{60000};
  // After an answer: longest wait for the client to close its side.
  std::chrono::milliseconds answerDrain{10000};
  // Longest wait of a start for the listener and the engine to be ready.
  std::chrono::milliseconds start{10000};
  // Longest wait of a stop for the request and response threads to end.
  std::chrono::milliseconds stop{5000};
};

// The limits in force. Change them only while the server is stopped.
ServerTimeouts& Server_timeouts();

}  // namespace quon
