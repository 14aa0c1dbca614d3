// Plays syncmeter for the client's tests, following the script in
// $FAKE_SYNCMETER_SCRIPT; records every byte it receives in
// $FAKE_SYNCMETER_RECORD and its process id in that name + ".pid". Scripts:
//   ok                 answers "OK" to every line; ends on EXIT or the close
//   cancel-after N     as ok, then "CANCEL" after line N and a normal close
//   cancel-hang N      as cancel-after, but never closes
//   drop-after N       closes the connection after line N
//   never-read         accepts and never reads
//   silent             never prints the LISTENING line
//   bad-line           prints a malformed LISTENING line
//   linger             as ok, but after EXIT or the close only closes the
//                      connection, and ends 10 s later
// Every script ends by itself within seconds.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/net/Tcp.h"
#include "platform/syncmeter/InterfaceLine.h"
#include "platform/syncmeter/syncmeter_protocol.h"

using namespace quon;
using std::chrono::milliseconds;

int main() {
  const char* scriptText = std::getenv("FAKE_SYNCMETER_SCRIPT");
  std::istringstream script(scriptText ? scriptText : "ok");
  std::string mode;
  int count = 0;
  script >> mode >> count;
  const char* recordPath = std::getenv("FAKE_SYNCMETER_RECORD");
  std::ofstream record(recordPath ? recordPath : "/dev/null", std::ios::binary);
  if (recordPath != nullptr) std::ofstream(std::string(recordPath) + ".pid") << ::getpid() << "\n";

  if (mode == "silent") {
    std::this_thread::sleep_for(milliseconds(600));
    return 0;
  }
  net::UniqueFd listener = net::ListenLoopback(0, 5);
  if (mode == "bad-line") {
    std::printf("LISTENING port\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(milliseconds(600));
    return 0;
  }
  std::printf("LISTENING %u\n", static_cast<unsigned>(net::LocalPort(listener.Get())));
  std::fflush(stdout);
  if (net::WaitReadable(listener.Get(), milliseconds(5000)) != net::WaitResult::kReady) return 1;
  net::UniqueFd client = net::AcceptConnection(listener.Get());
  if (mode == "never-read") {
    std::this_thread::sleep_for(milliseconds(1500));
    return 0;
  }

  syncmeter::LineAssembler line(syncmeter::kMeterLineBuffer);
  int lines = 0;
  char byte;
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(8000);
  while (std::chrono::steady_clock::now() < deadline) {
    if (net::WaitReadable(client.Get(), milliseconds(100)) != net::WaitResult::kReady) continue;
    if (::recv(client.Get(), &byte, 1, 0) <= 0) {
      if (mode == "cancel-hang") std::this_thread::sleep_for(milliseconds(2500));
      break;
    }
    record.put(byte).flush();
    if (!line.Push(byte) || line.Line().empty()) continue;
    if (line.Line() == syncmeter::kExitKeyword) break;
    if (mode == "cancel-hang" && lines >= count) continue;  // after CANCEL: read on, never close
    net::SendOnce(client.Get(), syncmeter::kOkReply);
    if (++lines != count) continue;
    if (mode == "drop-after") break;
    if (mode == "cancel-after" || mode == "cancel-hang") {
      net::SendOnce(client.Get(), syncmeter::kCancelReply);
      if (mode == "cancel-after") {
        net::ShutdownAndDrain(client.Get(), milliseconds(2000));
        break;
      }
    }
  }
  if (mode == "linger") {
    client.Reset();
    std::this_thread::sleep_for(milliseconds(10000));
  }
  return 0;
}
