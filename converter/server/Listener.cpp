// The listener: accepts connections on the server's listening sockets and
// starts one counted request thread for each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "converter/server/ServerAccessRules.h"
#include "converter/server/ServerRun.h"
#include "converter/server/ServerThreads.h"

namespace quon {
namespace {

// Room for the bursts of the converter's own client (ten workers, each link
// expansion ten size requests ahead): on Linux a full queue drops the
// connection attempt, and the client then waits a second or more to try
// again.
constexpr int kListenBacklog = 128;
constexpr int kPollMilliseconds = 10;

// A listening socket for one entry; -1 when it cannot be opened.
int OpenListener(const ListenPort& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port.port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!port.address.empty() && ::inet_pton(AF_INET, port.address.c_str(), &address.sin_addr) != 1) {
    ::close(fd);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kListenBacklog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

void Accept(const std::shared_ptr<ServerRun>& run, int fd, const sockaddr_in& client) {
  // A connection that arrives while the server stops is not served.
  if (run->stop.load()) {
    ::close(fd);
    return;
  }
  if (!Settings_checkClientAddress(run->settings, client)) {
    ServerPrint("qhttp connection refused\n");
    ::close(fd);
    return;
  }
  if (Server_counters().requestThreads.load() >= kMaxRequestThreads) {
    ServerPrint("too many requests, connection closed\n");
    ::close(fd);
    return;
  }
  auto request = std::make_unique<ServerRequest>();
  request->socket.reset(fd);
  request->clientAddress = client;
  request->ticket = std::make_unique<RecordTicket>(fd);
  ServerPrint("incoming call accepted ....\n");
  StartCountedThread(Server_counters().requestThreads, [run, request = std::move(request)]() mutable {
    Server_requestThread(std::move(run), std::move(request));
  });
}

}  // namespace

void Server_listenerThread(std::shared_ptr<ServerRun> run, std::promise<bool> ready) {
  std::vector<pollfd> waits;
  for (ListenPort& port : run->settings.listenPorts) {
    port.socket.reset(OpenListener(port));
    if (port.socket.get() < 0) continue;
    // Port 0 asked the system for one: the entry says which.
    port.port = BoundPort(port.socket.get());
    if (run->port == 0) run->port = port.port;
    waits.push_back({port.socket.get(), POLLIN, 0});
  }
  if (waits.empty()) {
    ready.set_value(false);
    return;
  }
  waits.push_back({run->stopEvent.get(), POLLIN, 0});
  ready.set_value(true);

  while (!run->stop.load()) {
    for (pollfd& w : waits) w.revents = 0;
    if (::poll(waits.data(), waits.size(), kPollMilliseconds) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i + 1 < waits.size() && !run->stop.load(); ++i) {
      if ((waits[i].revents & POLLIN) == 0) continue;
      while (true) {
        sockaddr_in client{};
        socklen_t length = sizeof client;
        const int fd = ::accept4(waits[i].fd, reinterpret_cast<sockaddr*>(&client), &length, SOCK_CLOEXEC);
        if (fd < 0) {
          // Out of descriptors: give the running requests a moment to free some.
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
          }
          break;
        }
        Accept(run, fd, client);
      }
    }
  }
  for (ListenPort& port : run->settings.listenPorts) port.socket.reset();
}

}  // namespace quon
