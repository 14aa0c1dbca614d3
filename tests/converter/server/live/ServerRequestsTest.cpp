// Requests through the running server: what it refuses before fetching,
// bookmark pages of parallel requests, and the answer log under parallel load.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <string_view>
#include <thread>

#include "LiveServer.h"
#include "converter/server/Server.h"

namespace {

using namespace quon;
using namespace quon::testing;

const std::string kDeadAddress = "http://127.0.0.1:9/nothing";
const std::string kRefused = "HTTP/1.1 408 DISALLOWED\n\r\n\r";
const std::string kNotFound = "HTTP/1.1 404 NOTFOUND\n\r\n\r";

using ServerRequestsTest = LiveServerTest;

// The number n of an answer log line "Url: \"<before>n<after>\"    Status: s"
// (s a whole number, maybe negative); empty when the line is not one.
std::string NumberInLoggedAddress(std::string_view entry, const std::string& before, std::string_view after) {
  const auto digits = [](std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
    return n;
  };
  const std::string head = "Url: \"" + before;
  if (!entry.starts_with(head)) return {};
  entry.remove_prefix(head.size());
  const std::size_t n = digits(entry);
  const std::string number(entry.substr(0, n));
  entry.remove_prefix(n);
  const std::string tail = std::string(after) + "\"    Status: ";
  if (n == 0 || !entry.starts_with(tail)) return {};
  entry.remove_prefix(tail.size());
  if (entry.starts_with('-')) entry.remove_prefix(1);
  return !entry.empty() && digits(entry) == entry.size() ? number : std::string();
}

TEST_F(ServerRequestsTest, RefusedBeforeAnyFetch) {
  ASSERT_EQ(StartServer(), 0);
  const struct {
    std::string request;
    std::string answer;
  } rows[] = {
      {ViewerRequest(kDeadAddress, {"Origin: http://evil.example"}), kRefused},
      {ViewerRequest(kDeadAddress, {"Referer: http://evil.example/page"}), kRefused},
      {ViewerRequest(kDeadAddress, {"Sec-Fetch-Site: cross-site"}), kRefused},
      {ViewerRequest(kDeadAddress, {"Host: evil.example"}), kRefused},
      {ViewerRequest("https://127.0.0.1:9/"), kRefused},
      {ViewerRequest("%68ttps://127.0.0.1:9/"), kRefused},
      {ViewerRequest("http://127.0.0.1:9/a%00b"), kRefused},
      {ViewerRequest("gopher://127.0.0.1:9/"), kRefused},
      {"GET /?URL=https://127.0.0.1:9/ HTTP/1.1\r\n\r\n", "HTTP/1.1 408 DISALLOWED\r\n\r\n"},
      // Served: the own client sends no Host, a local one is fine.
      {ViewerRequest(kDeadAddress, {"Host: localhost:" + std::to_string(Server_port())}), kNotFound},
      {ViewerRequest("HTTP://127.0.0.1:9/x"), kNotFound},
      {"GET /?URL=" + kDeadAddress + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 NOTFOUND\r\n\r\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(Exchange(row.request), row.answer) << row.request;
  // Only fetched requests are answered through the log (written once the
  // client has closed).
  EXPECT_TRUE(WaitUntil([&] { return AnswerLog().size() == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(AnswerLog().size(), 3u);
}

// A web page's request is refused whatever the lengths of its lines: the
// request line, a header line before the browser's marker, or the marker's
// own line of every length around the 4,999 bytes a line keeps, with either
// line end. It must never fetch the file the page asks for.
TEST_F(ServerRequestsTest, BrowserRequestsAreRefusedAtEveryLineLength) {
  TempFolder folder;
  const auto secret = folder / "secret.txt";
  WriteFileText(secret, "the secret words\n");
  ASSERT_EQ(StartServer(), 0);
  const std::string port = std::to_string(Server_port());
  const std::string markers[] = {"Origin: http://evil.example:" + port, "Referer: http://evil.example:" + port + "/",
                                 "Sec-Fetch-Site: same-origin", "Host: evil.example:" + port};
  const std::string askFor = "?URL=file://" + secret.string();
  const auto padded = [](const std::string& head, std::size_t length, const std::string& tail) {
    return head + std::string(length - head.size() - tail.size(), 'a') + tail;
  };
  int refused = 0;
  for (const std::string lineEnd : {"\r\n", "\n\r"}) {
    for (std::size_t length = 4990; length <= 5005; ++length) {
      for (const std::string& marker : markers) {
        const std::string plainLine = "GET /" + askFor + " HTTP/1.1";
        const std::vector<std::string> requests[] = {
            {padded("GET /?PAD=", length, askFor + " HTTP/1.1"), marker},
            {plainLine, padded("X-Pad: ", length, ""), marker},
            {plainLine, padded(marker, length, "")},
        };
        for (const auto& lines : requests) {
          std::string request;
          for (const std::string& line : lines) request += line + lineEnd;
          const std::string answer = Exchange(request + lineEnd);
          SCOPED_TRACE(marker + ", line of " + std::to_string(length) + " bytes" + (lineEnd == "\r\n" ? " CR LF" : " LF CR"));
          EXPECT_EQ(answer.find("secret"), std::string::npos);
          EXPECT_EQ(answer, "HTTP/1.1 408 DISALLOWED\r\n\r\n");
          refused += answer == "HTTP/1.1 408 DISALLOWED\r\n\r\n";
        }
      }
    }
  }
  EXPECT_EQ(refused, 2 * 16 * 4 * 3);
}

TEST_F(ServerRequestsTest, ClientsOfAnotherAccountAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_EQ(StartServer(), 0);
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const std::string request = ViewerRequest(kDeadAddress);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    char answer[256];
    char verdict = 's';  // could not become the other user
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      verdict = 'n';  // no answer: closed or reset
      const int fd = ConnectToServer();
      if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 &&
          ::recv(fd, answer, sizeof answer, 0) > 0) {
        verdict = 'a';
      }
    }
    (void)!::write(result[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(result[1]);
  char verdict = 0;
  EXPECT_EQ(::read(result[0], &verdict, 1), 1);
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(verdict, 'n');
  EXPECT_EQ(Exchange(ViewerRequest(kDeadAddress)), kNotFound);
}

TEST_F(ServerRequestsTest, ParallelBookmarkPagesUseTheirOwnFiles) {
  ASSERT_EQ(StartServer(), 0);
  std::vector<std::string> answers(50);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([&answers, i] { answers[i] = Exchange("GET / HTTP/1.1\n\r\n\r"); });
  }
  for (auto& client : clients) client.join();
  for (const auto& answer : answers) EXPECT_TRUE(answer.starts_with("HTTP/1.1 ")) << answer;
  ASSERT_TRUE(WaitUntil([&] { return AnswerLog().size() == 50; }));
  std::set<std::string> pages;
  for (const auto& entry : AnswerLog()) {
    const std::string page = NumberInLoggedAddress(entry, "file://" + ServerFolderPath().string() + "/qptmp", ".html");
    ASSERT_FALSE(page.empty()) << entry;
    pages.insert(page);
  }
  EXPECT_EQ(pages.size(), 50u);
  Server_stop();
  for (const auto& entry : std::filesystem::directory_iterator(ServerFolderPath())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("qptmp")) << entry.path();
  }
}

TEST_F(ServerRequestsTest, EveryParallelAnswerIsLoggedWhole) {
  ASSERT_EQ(StartServer(), 0);
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 100; ++i) {
    clients.emplace_back([&answered, i] {
      const std::string address = "http://127.0.0.1:9/page" + std::to_string(i);
      if (Exchange(ViewerRequest(address)) == kNotFound) ++answered;
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(answered.load(), 100);
  ASSERT_TRUE(WaitUntil([&] { return AnswerLog().size() == 100; }));
  const auto log = AnswerLog();
  std::set<std::string> pages;
  for (const auto& entry : log) {
    const std::string page = NumberInLoggedAddress(entry, "http://127.0.0.1:9/page", "");
    ASSERT_FALSE(page.empty()) << entry;
    pages.insert(page);
  }
  EXPECT_EQ(pages.size(), 100u);
}

}  // namespace
