// Whole requests through the running server and its real fetch engine,
// against a scripted Python origin on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "../FetchTestSupport.h"
#include "LiveServer.h"
#include "converter/server/Server.h"
#include "converter/server/ServerThreads.h"
#include "converter/web/Url.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace quon;
using namespace quon::testing;
using namespace std::chrono_literals;

// A small page whose heading text is searched for in the converted body.
const std::string kPage = "<html><head><title>T</title></head><body><h1>Hello there</h1><p>Some words.</p></body></html>";

struct Answer {
  std::string head;
  std::string body;
};

// The answer is split at the first blank line in the given line ending, and the head keeps both
// line ends: 'A\n\r\n\rB' splits into 'A\n\r\n\r' and 'B'. An answer without a blank line is all
// head.
Answer SplitAnswer(const std::string& answer, const std::string& lineEnd) {
  const std::size_t end = answer.find(lineEnd + lineEnd);
  if (end == std::string::npos) return {answer, {}};
  return {answer.substr(0, end + 2 * lineEnd.size()), answer.substr(end + 2 * lineEnd.size())};
}

// Blanks as %20, as the client writes an address into its request line.
std::string Escaped(std::string text) {
  // The search resumes at the replaced position; '%20' contains no blank, so the loop always moves
  // forward.
  for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at)) text.replace(at, 1, "%20");
  return text;
}

class ServerEndToEndTest : public LiveServerTest {
 protected:
  void SetUp() override {
    LiveServerTest::SetUp();
    // Every test here needs a running server, and an ASSERT failing in SetUp stops the test before
    // its body runs.
    ASSERT_EQ(StartServer(), 0);
  }
  PythonOrigin origin_;
};

TEST_F(ServerEndToEndTest, PageIsFetchedConvertedAndAnswered) {
  // The page travels inside the address's query, with blanks escaped so the request line stays in
  // one piece.
  const std::string address = origin_.url("/page?type=text/html&body=" + Escaped(kPage));
  const Answer viewer = SplitAnswer(Exchange(ViewerRequest(address)), "\n\r");
  ASSERT_TRUE(viewer.head.starts_with("HTTP/1.1 200 OK\n\rContent-Length: ")) << viewer.head;
  EXPECT_TRUE(viewer.head.ends_with("\n\rConnection: close\n\rContent-Type: text/x-qhtml\n\r\n\r")) << viewer.head;
  // Content-Length must equal the number of bytes that actually followed the header.
  EXPECT_EQ(viewer.head, "HTTP/1.1 200 OK\n\rContent-Length: " + std::to_string(viewer.body.size()) +
                             "\n\rConnection: close\n\rContent-Type: text/x-qhtml\n\r\n\r");
  EXPECT_NE(viewer.body.find("Hello there"), std::string::npos);

  // The query form of a client without a viewer line: the same record, its
  // header lines in "\r\n" after the status line.
  const Answer query = SplitAnswer(Exchange("GET /?URL=" + address + " HTTP/1.1\r\n\r\n"), "\r\n");
  EXPECT_TRUE(query.head.starts_with("HTTP/1.1 200 OK\n\rContent-Length: ")) << query.head;
  EXPECT_TRUE(query.head.ends_with("\r\nContent-Type: text/x-qhtml\r\n\r\n"));
  EXPECT_EQ(query.body, viewer.body);

  // Each answered exchange adds one line, so two lines mean both requests have been logged.
  ASSERT_TRUE(WaitUntil([&] { return AnswerLog().size() == 2; }));
  // The log names the address as it was fetched (escaped once).
  EXPECT_EQ(AnswerLog()[0], "Url: \"" + url::Escape(address) + "\"    Status: 200");
}

TEST_F(ServerEndToEndTest, OlderDocumentThanTheViewersCopyIsNotSent) {
  // The origin's copy is two hours old; the viewer's is one hour old.
  const std::string old = RunCommand("python3 -c \"import email.utils,time; "
                                     "print(email.utils.formatdate(time.time()-7200, usegmt=True), end='')\"");
  const std::string address =
      origin_.url("/old?type=text/html&body=" + Escaped(kPage) + "&h=Last-Modified:" + Escaped(old));
  // 3600 marks the viewer's copy as one hour old, newer than the two-hour-old page, so the answer
  // is 304. 10800 is three hours, older than the page, so the page is sent.
  EXPECT_EQ(Exchange(ViewerRequest(address, {"If-Modified-Since 3600"})), "HTTP/1.1 304 NOTMODIFIED\n\r\n\r");
  // A viewer whose copy is older than the page gets the page.
  EXPECT_TRUE(Exchange(ViewerRequest(address, {"If-Modified-Since 10800"})).starts_with("HTTP/1.1 200 OK"));
}

TEST_F(ServerEndToEndTest, BookmarkPagesOfParallelRequests) {
  // Both files sit in the server folder under this test's XDG_STATE_HOME, and the bookmark page is
  // built from them.
  WriteFileText(ServerFolderPath() / "quonuserlist", "Default {\n   bookmark = http://news.example/ daily_news\n}\n");
  WriteFileText(ServerFolderPath() / "bookheader.html", "<html><head><title>Bookmarks</title></head>");
  std::vector<std::string> answers(50);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The address '/' asks for the bookmark page; fifty at once make the server read, and possibly
    // rewrite, the users file concurrently.
    clients.emplace_back([&answers, i] { answers[i] = Exchange(ViewerRequest("/")); });
  }
  for (auto& client : clients) client.join();
  const Answer first = SplitAnswer(answers[0], "\n\r");
  EXPECT_TRUE(first.head.ends_with("Content-Type: text/x-qhtml\n\r\n\r")) << first.head;
  EXPECT_NE(first.body.find("daily news"), std::string::npos);
  for (const auto& answer : answers) EXPECT_EQ(answer, answers[0]);
  // The server is stopped before the scan, so no request can still be creating a temporary file
  // while the folder is checked.
  Server_stop();
  for (const auto& entry : std::filesystem::directory_iterator(ServerFolderPath())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("qptmp")) << entry.path();
  }
}

TEST_F(ServerEndToEndTest, RefusedRequestsNeverReachTheOrigin) {
  // A listener that counts as the origin: nothing may connect to it.
  const int watcher = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  // The zero port binds any free port, and getsockname reads the chosen one back.
  ASSERT_EQ(::bind(watcher, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(watcher, 16), 0);
  socklen_t length = sizeof address;
  ::getsockname(watcher, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string target = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/secret";

  // Each of these headers alone marks the request as coming from another site, and each must be
  // refused with 408 DISALLOWED.
  for (const char* header : {"Origin: http://evil.example", "Referer: http://evil.example/",
                             "Sec-Fetch-Mode: no-cors", "Host: evil.example"}) {
    EXPECT_EQ(Exchange(ViewerRequest(target, {header})), "HTTP/1.1 408 DISALLOWED\n\r\n\r") << header;
  }
  const std::string host = "Host: 127.0.0.1:" + std::to_string(Server_port());
  // Even when it names the server's own host, a query-form request with 'Origin: null' for a file
  // address is refused, answered with '\r\n' line ends.
  EXPECT_EQ(Exchange("GET /?URL=file:///etc/hostname HTTP/1.1\r\n" + host + "\r\nOrigin: null\r\n\r\n"),
            "HTTP/1.1 408 DISALLOWED\r\n\r\n");
  // The pause gives a wrongful fetch time to reach the listener before the listener is checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(::accept(watcher, nullptr, nullptr), 0);
  ::close(watcher);
}

TEST_F(ServerEndToEndTest, ClientLeavingEarlyIsLoggedAndSurvived) {
  // An 8,000,000-byte body keeps the server sending long after the client stops reading.
  const std::string address = origin_.url("/big?type=application/octet-stream&size=8000000");
  const int fd = ConnectToServer();
  ASSERT_GE(fd, 0);
  const std::string request = ViewerRequest(address);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char some[100];
  // MSG_WAITALL waits for the full 100 bytes, so the answer has started before the client closes.
  ASSERT_GT(::recv(fd, some, sizeof some, MSG_WAITALL), 0);
  ::close(fd);
  // The 20-second limit gives the server time to run into the closed connection while it sends the
  // large body.
  ASSERT_TRUE(WaitUntil([&] { return AnswerLog().size() == 1; }, 20s));
  // This address has nothing to escape, so it appears as given, and the failed body send is noted
  // after the status.
  EXPECT_EQ(AnswerLog()[0], "Url: \"" + address + "\"    Status: 200 (send of body failed)");
  // Still serving.
  EXPECT_TRUE(Exchange(ViewerRequest(origin_.url("/p?type=text/html&body=" + Escaped(kPage)))).starts_with("HTTP/1.1 200 OK"));
}

TEST_F(ServerEndToEndTest, StopDuringSlowFetches) {
  std::vector<std::thread> clients;
  std::atomic<int> unanswered{0};
  for (int i = 0; i < 5; ++i) {
    clients.emplace_back([&, i] {
      // An empty answer counts a client that got nothing before the stop.
      if (Exchange(ViewerRequest(origin_.url("/slow?type=text/html&slow=20&body=x" + std::to_string(i)))).empty()) {
        ++unanswered;
      }
    });
  }
  // The stop happens only once all five requests are inside the fetch engine, so it has to cut off
  // live fetches.
  ASSERT_TRUE(WaitUntil([] { return Server_counters().insideEngine.load() == 5; }));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Server_stop(), 0);
  // The stop must not wait for the slow origin: it must finish within 3 seconds times kTimeScale.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s * quon::testing::kTimeScale);
  for (auto& client : clients) client.join();
  EXPECT_EQ(unanswered.load(), 5);
  // After the stop, no request records remain and no request is left inside the engine.
  EXPECT_EQ(Server_counters().liveRecords.load(), 0);
  EXPECT_EQ(Server_counters().insideEngine.load(), 0);
}

}  // namespace
