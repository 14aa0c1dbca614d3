/*
 * Serves one converter connection. ReadInterfaceLine assembles a line byte by byte, with a timeout
 * for each byte. RunInterfaceConnection parses each non-empty line, forwards position, range and
 * URL to the view, and answers with the OK reply. The loop ends on EXIT, the peer's close, a
 * failed send or the shared stopRequested flag. Every end except EXIT shuts down and drains the
 * socket before asking the view to end the program.
 */
#include "syncmeter/InterfaceConnection.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/log/Log.h"
#include "platform/net/Tcp.h"

namespace quon::syncmeter {
namespace {

void CloseInterfaceConnection(int fd, IProgressView& view, const ConnectionTiming& timing) {
  net::ShutdownAndDrain(fd, timing.drainLimit);
  log::Diagnostic("connection closed\n");
  view.EndProgram();
}

}  // namespace

int ReadInterfaceLine(int fd, LineAssembler& line, std::chrono::milliseconds timeout) {
  line.Reset();
  for (;;) {
    switch (net::WaitReadable(fd, timeout)) {
      case net::WaitResult::kTimeout:
        line.Reset();
        return -1;
      case net::WaitResult::kError:
        return -2;
      case net::WaitResult::kReady:
        break;
    }
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    // A recv interrupted by a signal is retried; 0 (peer closed) or any other error gives -2.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -2;
    if (line.Push(byte)) return static_cast<int>(line.Line().size());
  }
}

void RunInterfaceConnection(int fd, IProgressView& view, MeterState& state, ConnectionTiming timing) {
  LineAssembler line(kMeterLineBuffer);
  for (;;) {
    const int length = ReadInterfaceLine(fd, line, timing.readTimeout);
    if (length == -2) {
      log::Diagnostic("interface connection closed\n");
      CloseInterfaceConnection(fd, view, timing);
      return;
    }
    if (length > 0) {
      const InterfaceCommand command = ParseInterfaceLine(line.Line());
      switch (command.kind) {
        case InterfaceCommandKind::kPosition:
          view.SetPosition(command.number);
          break;
        case InterfaceCommandKind::kRange:
          view.SetRange(command.number);
          break;
        case InterfaceCommandKind::kUrl:
          view.SetURL(command.text);
          break;
        case InterfaceCommandKind::kExit:
          log::Diagnostic("\nreceived EXIT interface request\n");
          state.exiting = true;
          view.EndProgram();
          return;
        case InterfaceCommandKind::kEmpty:
        case InterfaceCommandKind::kOther:
          break;
      }
      if (!net::SendOnce(fd, kOkReply)) {
        log::Diagnostic("sending of interface response failed\n");
        CloseInterfaceConnection(fd, view, timing);
        return;
      }
    }
    // Checked after each line and after each timeout (-1), so Stop is seen within one read timeout
    // even on a quiet connection.
    if (state.stopRequested) {
      if (!net::SendOnce(fd, kCancelReply)) log::Diagnostic("sending failed\n");
      CloseInterfaceConnection(fd, view, timing);
      return;
    }
  }
}

}  // namespace quon::syncmeter
