#include "LiveServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "converter/server/Server.h"
#include "converter/server/ServerLog.h"
#include "converter/server/ServerSettings.h"
#include "converter/server/ServerThreads.h"
#include "converter/server/ServerTimeouts.h"

namespace quon::testing {

// Server_port, which ConnectToServer uses, gives the port the system chose.
int StartServer() { return Server_start(nullptr, 0, 0); }

int ConnectToServer() { return ConnectToPort(Server_port()); }

int ConnectToPort(std::uint16_t port) {
  // SOCK_CLOEXEC keeps the descriptor out of any child process the tests start.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  // The socket is closed on failure, so the caller gets -1 and no descriptor leaks.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<int> OpenIdleConnections(int count) {
  std::vector<int> fds;
  // The count taken first lets each pass wait for exactly one more waiting connection, so the
  // server has taken each connection before the next one is opened.
  const int before = Server_counters().waitingConnections.load();
  for (int i = 0; i < count; ++i) {
    fds.push_back(ConnectToServer());
    EXPECT_TRUE(WaitUntil([&] { return Server_counters().waitingConnections.load() == before + i + 1; }));
  }
  return fds;
}

std::string ReadUntilClosed(int fd, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string received;
  char buffer[65536];
  while (true) {
    // The time left is recomputed on each pass, so the whole read, not each single poll, stays
    // within limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero means the server closed the connection and a negative value is an error; both end the
    // read.
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

std::string Exchange(const std::string& request, std::chrono::milliseconds limit) {
  const int fd = ConnectToServer();
  if (fd < 0) return {};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer = ReadUntilClosed(fd, limit);
  ::close(fd);
  return answer;
}

std::string ViewerRequest(const std::string& address, const std::vector<std::string>& extraLines) {
  // Every line ends in a newline followed by a carriage return, the reverse of the usual order,
  // and a final pair of its own closes the header.
  std::string request = "GET " + address + " HTTP/1.1\n\rUser-Agent: Velmora Viewer/5.2\n\rPragma: x-depth=137\n\r"
                        "Pragma: device-ID=APIunknown_\n\r";
  for (const std::string& line : extraLines) request += line + "\n\r";
  return request + "\n\r";
}

int OpenDescriptorCount() {
  int count = 0;
  // The directory iterator holds a descriptor of its own while it counts, so only counts taken by
  // this same function compare equal.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Under ThreadSanitizer the runtime keeps one extra thread, which thread-count comparisons add
// back.
int SanitizerThreads() {
#if defined(__SANITIZE_THREAD__)
  return 1;
#else
  return 0;
#endif
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // done runs before any sleep, so a condition that already holds returns at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Assigning a default-built ServerTimeouts through the returned reference restores every timeout.
void LiveServerTest::SetUp() { Server_timeouts() = ServerTimeouts{}; }

void LiveServerTest::TearDown() {
  Server_stop();
  Server_timeouts() = ServerTimeouts{};
}

std::filesystem::path LiveServerTest::ServerFolderPath() const { return ServerFolder(); }

// The file is read afresh on each call, so tests can poll it with WaitUntil until the server has
// written its line.
std::vector<std::string> LiveServerTest::AnswerLog() const {
  std::ifstream in(ServerFolder() / "logfile_out.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quon::testing
