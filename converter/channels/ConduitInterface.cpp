#include "converter/channels/ConduitInterface.h"

#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "converter/channels/QhttpCancel.h"
#include "platform/net/Tcp.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProgramLocation.h"
#include "platform/syncmeter/InterfaceLine.h"

namespace quon {

// One started syncmeter: its process, the socket to it and the watcher.
class ConduitConnection {
 public:
  std::optional<process::ChildProcess> child;
  // Closed only when the client stops, after the watcher has been joined and
  // under the send lock, so no thread ever uses a number reused elsewhere.
  net::UniqueFd socket;
  // Lost or ended: nothing more is sent. Set by senders and the watcher.
  std::atomic<bool> dead{false};
  std::thread watcher;
};

namespace {

using namespace std::chrono_literals;

// Serialises every send and guards which client the sends go to.
std::mutex sendMutex;
ConduitControl* activeClient = nullptr;
std::atomic<std::uint64_t> ownerWindow{0};

// Reads syncmeter's "LISTENING <port>" line; 0 when it ends, says something
// else, or the time runs out.
std::uint16_t WaitForListening(int pipe, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  char byte;
  while (line.size() < 64) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || net::WaitReadable(pipe, left) != net::WaitResult::kReady) return 0;
    const ssize_t n = ::read(pipe, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    if (byte == '\n') break;
    line.push_back(byte);
  }
  if (!line.starts_with(syncmeter::kListeningPrefix)) return 0;
  const std::string_view digits = std::string_view(line).substr(syncmeter::kListeningPrefix.size());
  unsigned port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return 0;
  return static_cast<std::uint16_t>(port);
}

// ConduitInterface_WatchThread: reads syncmeter's answers without the send
// lock; every complete line is checked, so a CANCEL behind hundreds of "OK"
// answers is seen at once.
void WatchThread(ConduitControl& block) {
  ConduitConnection& c = block.Connection();
  const int fd = c.socket.Get();
  syncmeter::LineAssembler line(syncmeter::kClientLineBuffer);
  bool stopped = fd < 0;  // never connected: as good as lost
  while (!stopped && !block.endRequest) {
    const net::WaitResult wait = net::WaitReadable(fd, syncmeter::kWatchPoll);
    if (wait == net::WaitResult::kTimeout) continue;
    if (wait == net::WaitResult::kError) {
      stopped = true;
      break;
    }
    char buffer[1024];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        stopped = true;  // closed or failed
        break;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (!line.Push(buffer[i])) continue;
        ++block.linesRead;
        if (line.Line().starts_with(syncmeter::kCancelKeyword)) stopped = true;
      }
      if (stopped) break;
    }
  }
  if (stopped) {
    // The transfer learns of the stop first; the connection's end can wait.
    block.stop = 1;
    QHTTPClient_SetCancel(1);
    c.dead = true;
    if (fd >= 0) net::ShutdownAndDrain(fd, syncmeter::kDrainLimit);
  }
  block.running = 0;
}

// ConduitInterface_Send: the lines go out whole, one send each, under the lock.
int SendLines(std::initializer_list<std::string_view> lines) {
  std::lock_guard lock(sendMutex);
  if (activeClient == nullptr) return -1;
  ConduitConnection& c = activeClient->Connection();
  if (c.dead || !c.socket) return -1;
  for (std::string_view l : lines) {
    if (!net::SendOnce(c.socket.Get(), l)) {
      c.dead = true;
      // Wakes the watcher, which reports the lost connection as a stop.
      ::shutdown(c.socket.Get(), SHUT_RDWR);
      return -1;
    }
  }
  return 0;
}

std::string NumberLine(std::string_view keyword, int n) {
  std::string line(keyword);
  line.push_back(' ');
  line += std::to_string(n);
  line += syncmeter::kLineEnd;
  return line;
}

}  // namespace

ConduitControl::ConduitControl(std::unique_ptr<ConduitConnection> connection) : connection_(std::move(connection)) {}

ConduitControl::~ConduitControl() {
  ConduitConnection& c = *connection_;
  endRequest = 1;
  if (c.watcher.joinable()) c.watcher.join();
  // A syncmeter we never reached would keep its window open with nobody to
  // end it.
  if (!c.socket && c.child) c.child->Signal(SIGTERM);
  {
    std::lock_guard lock(sendMutex);
    if (activeClient == this) activeClient = nullptr;
    if (c.socket) {
      // ConduitInterface_SendExit; after a CANCEL syncmeter is ending anyway.
      if (!c.dead && net::SendOnce(c.socket.Get(), std::string(syncmeter::kExitKeyword) + std::string(syncmeter::kLineEnd))) {
        net::ShutdownAndDrain(c.socket.Get(), syncmeter::kDrainLimit);
      }
      c.dead = true;
      c.socket.Reset();
    }
  }
  // Whatever the page shows next must not open under a progress window that
  // lingers: after its time it is ended.
  if (c.child && !c.child->ReapWithin(syncmeter::kReapWait)) {
    c.child->Signal(SIGKILL);
    c.child->ReapWithin(syncmeter::kReapWait);
  }
}

std::unique_ptr<ConduitControl> ConduitInterface_Start(const ConduitOptions& options) {
  const std::filesystem::path program =
      options.program.empty() ? process::FindHelperProgram("syncmeter") : options.program;
  if (program.empty()) return nullptr;
  std::vector<std::string> arguments = {std::string(syncmeter::kPortOption), "0"};
  // Its own program, the window would be stacked as the window manager likes,
  // now and then under the converter's window that waits for it.
  if (const std::uint64_t owner = ownerWindow; owner != 0) {
    arguments.insert(arguments.end(), {std::string(syncmeter::kOwnerOption), std::to_string(owner)});
  }
  auto child = process::ChildProcess::Spawn(program, arguments, {.pipeStdout = true});
  if (!child) return nullptr;

  auto connection = std::make_unique<ConduitConnection>();
  const std::uint16_t port = WaitForListening(child->StdoutPipe().Get(), options.listeningWait);
  child->StdoutPipe().Reset();
  connection->child = std::move(child);
  if (port != 0) {
    connection->socket = net::ConnectLoopback(port);
    if (connection->socket) net::SetSendTimeout(connection->socket.Get(), options.sendTimeout);
  }

  auto block = std::make_unique<ConduitControl>(std::move(connection));
  block->running = 1;
  {
    std::lock_guard lock(sendMutex);
    activeClient = block.get();
  }
  block->Connection().watcher = std::thread(WatchThread, std::ref(*block));
  return block;
}

void ConduitInterface_SetOwnerWindow(std::uint64_t window) { ownerWindow = window; }

void ConduitInterface_Stop(std::unique_ptr<ConduitControl> block) { block.reset(); }

int ConduitInterface_SendRange(int range) { return SendLines({NumberLine(syncmeter::kRangeKeyword, range)}); }

int ConduitInterface_SendPosition(int position) {
  return SendLines({NumberLine(syncmeter::kPositionKeyword, position)});
}

int ConduitInterface_SendURL(std::string_view url) { return SendLines({syncmeter::FormatUrlLine(url)}); }

int ConduitInterface_SendURLAndPosition(std::string_view url, int position) {
  return SendLines({syncmeter::FormatUrlLine(url), NumberLine(syncmeter::kPositionKeyword, position)});
}

}  // namespace quon
