#pragma once
// One converter connection: reads lines, drives the view, answers "OK", and
// turns Stop into "CANCEL". Display-free; the caller owns the socket.

#include <chrono>

#include "platform/syncmeter/InterfaceLine.h"
#include "platform/syncmeter/syncmeter_protocol.h"
#include "syncmeter/IProgressView.h"
#include "syncmeter/MeterState.h"

namespace quon::syncmeter {

struct ConnectionTiming {
  std::chrono::milliseconds readTimeout = kMeterReadTimeout;
  std::chrono::milliseconds drainLimit = kDrainLimit;
};

// Reads one line into `line` waiting at most `timeout` for each byte. Returns
// its length, -1 on a time-out (a partly read line is dropped) or -2 when the
// peer closed or the socket failed.
int ReadInterfaceLine(int fd, LineAssembler& line, std::chrono::milliseconds timeout);

// Serves `fd` until EXIT, the peer's close, a failed reply or Stop; then asks
// the view to end the program. Shuts down and drains the socket but never
// closes it.
void RunInterfaceConnection(int fd, IProgressView& view, MeterState& state, ConnectionTiming timing = {});

}  // namespace quon::syncmeter
