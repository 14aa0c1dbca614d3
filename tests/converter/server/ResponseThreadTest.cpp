// The response thread's work on one connection: exact answer bytes, the
// answer log, and a client that goes away in the middle of an answer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "converter/server/ServerLog.h"
#include "converter/server/ServerRun.h"
#include "converter/server/ServerTimeouts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace quon;
using quon::testing::ScopedEnv;
using quon::testing::TempFolder;

// Points XDG_STATE_HOME at a temporary folder so the answer log starts empty for each test.
class ResponseThreadTest : public ::testing::Test {
 protected:
  std::vector<std::string> LogLines() {
    std::ifstream in(ServerFolder() / "logfile_out.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Answers `request` on one end of a socket pair; the other end reads
  // `readLimit` bytes (all when 0), then closes. Returns what it read.
  std::string Answer(std::unique_ptr<ServerRequest> request, std::size_t readLimit = 0) {
    // The client reads on its own thread while Server_answer writes, so a large body drains
    // instead of filling the socket buffer. Joining before returning keeps received from changing
    // under the caller.
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    request->socket.Reset(ends[0]);
    std::string received;
    std::thread client([&] {
      char buffer[4096];
      while (readLimit == 0 || received.size() < readLimit) {
        const ssize_t n = ::recv(ends[1], buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(ends[1]);
    });
    Server_answer(std::move(request), settings_);
    client.join();
    return received;
  }

  // Every record has the same address, so the log lines differ only in status.
  static std::unique_ptr<ServerRequest> Record(std::int32_t status, std::string body = {}) {
    auto r = std::make_unique<ServerRequest>();
    r->address = "http://h/page";
    r->status = status;
    r->output.assign(body.begin(), body.end());
    return r;
  }

  TempFolder state_;
  ScopedEnv env_{"XDG_STATE_HOME", state_.path().c_str()};
  ServerSettings settings_;
};

TEST_F(ResponseThreadTest, DocumentNotModifiedAndErrors) {
  auto document = Record(200, "hypertext");
  document->contentKind = ServerContentKind::kHypertext;
  document->lineEnd = "\n\r";
  // Content-Length 9 is the length of "hypertext".
  EXPECT_EQ(Answer(std::move(document)),
            "HTTP/1.1 200 OK\n\rContent-Length: 9\n\rConnection: close\n\rContent-Type: text/x-qhtml\n\r\n\rhypertext");

  auto current = Record(200, "old");
  current->ifModifiedSince = 5000;
  current->lastModified = 4000;
  // The client date 5000 is after the last-modified 4000, so a 304 goes out in "\r\n" and the body
  // is not sent.
  EXPECT_EQ(Answer(std::move(current)), "HTTP/1.1 304 NOTMODIFIED\r\n\r\n");

  auto unauthorized = Record(-401);
  unauthorized->realm = "a b";
  EXPECT_EQ(Answer(std::move(unauthorized)), "HTTP/1.1 401 UNAUTHORIZED\n\rWWW-Authenticate: Basic realm=\"a b\"\n\r\n\r");
  // The -404 body is not sent; only the bare 404 head goes out.
  EXPECT_EQ(Answer(Record(-404, "<html>error page</html>")), "HTTP/1.1 404 NOTFOUND\r\n\r\n");
  // A 204 is answered as 404.
  EXPECT_EQ(Answer(Record(204)), "HTTP/1.1 404 NOTFOUND\r\n\r\n");

  // One line per answer shows the request's own status, so the 304 answer is logged as 200.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Url: \"http://h/page\"    Status: 200", "Url: \"http://h/page\"    Status: 200",
                            "Url: \"http://h/page\"    Status: -401", "Url: \"http://h/page\"    Status: -404",
                            "Url: \"http://h/page\"    Status: 204"}));
}

TEST_F(ResponseThreadTest, ClientLeavingDuringTheBodyIsLoggedAndSurvived) {
  // The client reads a little, then closes: the rest of the body cannot go
  // out. Without MSG_NOSIGNAL this would end the process with SIGPIPE.
  auto big = Record(200, std::string(8 << 20, 'x'));
  big->contentKind = ServerContentKind::kHypertext;
  const std::string received = Answer(std::move(big), 100);
  // The client stops after about 100 bytes and closes, but may have read more in its last recv.
  EXPECT_GE(received.size(), 100u);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Url: \"http://h/page\"    Status: 200 (send of body failed)"});
}

TEST_F(ResponseThreadTest, ClientThatNeverReadsCannotHoldTheThread) {
  // Nobody reads ends[1], so the send blocks until this 300 ms limit ends it.
  Server_timeouts().answerSend = std::chrono::milliseconds(300);
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  auto big = Record(200, std::string(8 << 20, 'x'));
  big->socket.Reset(ends[0]);
  const auto started = std::chrono::steady_clock::now();
  Server_answer(std::move(big), settings_);
  // The bound is scaled by kTimeScale to allow for slow test machines.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5) * quon::testing::kTimeScale);
  ::close(ends[1]);
  // Restores the default timeouts so later tests are not left with the 300 ms limit.
  Server_timeouts() = ServerTimeouts{};
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Url: \"http://h/page\"    Status: 200 (send of body failed)"});
}

}  // namespace
