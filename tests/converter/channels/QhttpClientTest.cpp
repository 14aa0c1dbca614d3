// The QHTTP client against a fake server: the exact request bytes, how each
// kind of answer is read, and answers that are cut, over-long or never come.

#include "converter/channels/QhttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <future>
#include <string>
#include <thread>

#include "FakeQhttpServer.h"
#include "converter/channels/QhttpUrl.h"
#include "platform/handoff/HandoffProtocol.h"
#include "tests/support/TimeScale.h"

namespace quon {
namespace {

using testing::FakeAnswer;
using testing::FakeQhttpServer;

constexpr char kDefaultRequest[] =
    "GET http://h/x HTTP/1.1\n\rUser-Agent: Velmora Viewer/5.2\n\rPragma: x-depth=137\n\r"
    "Pragma: device-ID=APIunknown_\n\r\n\r";

// Each test gets its own fake server on a free port, and request_ is pointed at it in SetUp.
class QhttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cancel flag takes no request record, so it is cleared before and after every test;
    // otherwise a flag left set by CancelInTheBodyFreesIt would make later runs fail.
    QHTTPClient_SetCancel(0);
    QHTTPRequest_Init(request_);
    QHTTPRequest_SetServer(request_, "127.0.0.1", server_.port());
  }
  void TearDown() override {
    QHTTPRequest_Free(request_);
    QHTTPClient_SetCancel(0);
  }
  // -1 leaves out the If-Modified-Since line, as the table in RequestBytes shows.
  int Run(const std::string& url) { return QHTTPRequest_Run(request_, url, -1); }
  std::string Body() const { return {request_.body.begin(), request_.body.end()}; }

  FakeQhttpServer server_;
  QHTTPRequest request_;
};

TEST_F(QhttpClientTest, RequestBytes) {
  // The formatted text and the bytes the server records are compared with the same string, so
  // Format is exactly what goes on the wire.
  EXPECT_EQ(QHTTPRequest_Format(request_, "http://h/x", -1), kDefaultRequest);
  // On the wire, as one request.
  server_.Set("http://h/x", FakeAnswer{.body = "abc"});
  ASSERT_EQ(Run("http://h/x"), 0);
  ASSERT_EQ(server_.RawRequests().size(), 1u);
  EXPECT_EQ(server_.RawRequests()[0], kDefaultRequest);

  QHTTPRequest r;
  QHTTPRequest_SetDeviceID(r, "DEV1");
  QHTTPRequest_SetDepth(r, 10);
  EXPECT_NE(QHTTPRequest_Format(r, "u", -1)->find("Pragma: x-depth=10\n\rPragma: device-ID=DEV1\n\r\n\r"),
            std::string::npos);
  // A null device ID and a null server name are both refused with 1.
  EXPECT_EQ(QHTTPRequest_SetDeviceID(r, nullptr), 1);
  EXPECT_EQ(QHTTPRequest_SetServer(r, nullptr, 1), 1);

  const struct {
    int ims;
    const char* tail;
  } modified[] = {{-1, "APIunknown_\n\r\n\r"}, {0, "APIunknown_\n\rIf-Modified-Since 0\n\r\n\r"},
                  {3600, "APIunknown_\n\rIf-Modified-Since 3600\n\r\n\r"}};
  // r = {} resets the record for each case. -1 adds no line, while 0 and 3600 each add a line
  // carrying that number.
  for (const auto& m : modified) EXPECT_TRUE(QHTTPRequest_Format(r = {}, "u", m.ims)->ends_with(m.tail)) << m.ims;

  r = {};
  r.firstUser = "u";
  r.firstPassword = "p";
  r.secondUser = "only-user";  // a pair without its password is skipped
  // Only complete user and password pairs produce a Proxy-Authorization line. Once the second pair
  // is complete, its line follows the first pair's.
  EXPECT_TRUE(QHTTPRequest_Format(r, "u", -1)->ends_with("APIunknown_\n\rProxy-Authorization: Basic dTpw\n\r\n\r"));
  r.secondPassword = "pw";
  EXPECT_TRUE(QHTTPRequest_Format(r, "u", -1)->ends_with(
      "Proxy-Authorization: Basic dTpw\n\rProxy-Authorization: Basic b25seS11c2VyOnB3\n\r\n\r"));

  // Blanks and line ends in an address cannot split the GET line.
  r = {};
  // A blank, a CR and an LF become %20, %0D and %0A, so the address stays on one line.
  EXPECT_TRUE(QHTTPRequest_Format(r, "http://h/a b\rc\nd", -1)->starts_with("GET http://h/a%20b%0Dc%0Ad HTTP/1.1\n\rUser"));
}

TEST_F(QhttpClientTest, VersionIgnoresTheDesktopLocale) {
  QHTTPRequest r;
  r.version = 5.0;
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // If this locale is not installed, setlocale returns null and the test runs under the current
  // locale; the message then records that.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const auto text = QHTTPRequest_Format(r, "u", -1);
  // The locale is restored before the check, so a failing expectation cannot leave the rest of the
  // run under a comma decimal separator.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(text->find("User-Agent: Velmora Viewer/5.0\n\r"), std::string::npos) << "German locale: " << german;
}

TEST_F(QhttpClientTest, OverlongGetLineIsRefusedWithoutConnecting) {
  const std::string url = "http://h/" + std::string(4999, 'a');
  EXPECT_EQ(Run(url), kQhttpNetworkError);
  EXPECT_EQ(server_.TotalRequests(), 0);
  EXPECT_EQ(request_.state, kQhttpIdle);
  // The longest line that fits still goes out.
  const std::string fits = "http://h/" + std::string(4999 - 4 - 9 - 9, 'a');
  ASSERT_EQ(QHTTPRequest_Format(request_, fits, -1)->find("\n\r"), kQhttpMaxRequestLine);
  // No answer is set for this address, so the default 404 comes back, which shows the request was
  // really sent.
  EXPECT_EQ(Run(fits), kQhttpNotFound);
}

// The browser helper hands over exactly the addresses that fit the GET line.
TEST_F(QhttpClientTest, LongestHandedOffAddressFitsTheGetLine) {
  // The address is exactly kMaxAddressBytes long, and its GET line is exactly the maximum. One
  // byte more and Format returns nothing.
  const std::string longest = "http://h/" + std::string(handoff::kMaxAddressBytes - 9, 'a');
  ASSERT_EQ(longest.size(), handoff::kMaxAddressBytes);
  ASSERT_EQ(QHTTPRequest_Format(request_, longest, -1)->find("\n\r"), kQhttpMaxRequestLine);
  EXPECT_FALSE(QHTTPRequest_Format(request_, longest + "a", -1));
  EXPECT_EQ(Run(longest), kQhttpNotFound);
  EXPECT_EQ(server_.TotalRequests(), 1);
}

// The same request_ is reused for every case, so each expectation also checks that the previous
// run's kind, body and status did not carry over.
TEST_F(QhttpClientTest, AnswerTable) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    int result;
    int kind;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"hypertext", {.body = "abcde"}, 0, kQhttpKindHypertext, "abcde", 200},
      {"type prefix", {.type = "text/x-qhtmlX", .body = "ab"}, 0, kQhttpKindHypertext, "ab", 200},
      {"image", {.type = "image/x-qif", .body = "i"}, 0, kQhttpKindImage, "i", 200},
      {"web archive", {.type = "text/x-qwebarch", .body = "w"}, 0, kQhttpKindWebArchive, "w", 200},
      {"image map", {.type = "text/x-qimagemap", .body = "m"}, 0, kQhttpKindImageMap, "m", 200},
      {"video", {.type = "video/x-qvf", .body = "v"}, 0, kQhttpKindVideo, "v", 200},
      {"other type", {.type = "text/html", .body = "x"}, 0, kQhttpKindOther, "x", 200},
      {"no type", {.type = "", .body = "x"}, 0, kQhttpKindOther, "x", 200},
      {"no length", {.body = "", .announcedLength = -1}, 0, kQhttpKindHypertext, "", 200},
      {"zero length", {.body = ""}, 0, kQhttpKindHypertext, "", 200},
      {"negative length", {.body = "", .announcedLength = -5}, 0, kQhttpKindHypertext, "", 200},
      {"300", {.status = 300, .body = "xx"}, kQhttpNotModified, kQhttpKindHypertext, "", 300},
      {"304", {.status = 304, .body = "xx"}, kQhttpNotModified, kQhttpKindHypertext, "", 304},
      {"404", {.status = 404, .type = ""}, kQhttpNotFound, kQhttpKindOther, "", 404},
      {"407", {.status = 407, .type = ""}, kQhttpPublisherAuth, kQhttpKindOther, "", 407},
      {"408", {.status = 408, .type = ""}, kQhttpNotAllowed, kQhttpKindOther, "", 408},
      {"500 with a body", {.status = 500, .type = "", .body = "oops"}, 0, kQhttpKindOther, "oops", 500},
      {"cut in the body", {.body = "abcde", .announcedLength = 10}, kQhttpNetworkError, kQhttpKindHypertext, "", 200},
      {"closed after the header", {.body = "abc", .closeAfterHeaders = true}, kQhttpNetworkError, kQhttpKindHypertext,
       "", 200},
      {"length over the cap", {.body = "", .announcedLength = 2147483648ll}, kQhttpOutOfMemory, kQhttpKindHypertext,
       "", 200},
      {"no blank line", {.raw = "HTTP/1.1 200 OK\n\rContent-Length: 3\n\r"}, kQhttpNetworkError, kQhttpKindOther, "",
       200},
      {"5000-byte header line",
       {.raw = "HTTP/1.1 200 OK\n\rX-Long: " + std::string(5000, 'x') +
               "\n\rContent-Type: text/x-qimagemap\n\rContent-Length: 2\n\r\n\rok"},
       0, kQhttpKindImageMap, "ok", 200},
      {"CRLF answer",
       {.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/x-qif\r\nContent-Length: 3\r\n\r\n\nab"},
       0, kQhttpKindImage, "\nab", 200},
      {"empty answer", {.raw = "\n\r\n\r"}, 0, kQhttpKindOther, "", 0},
      {"status without a number", {.raw = "HTTP/1.1\n\rContent-Length: x\n\r\n\r"}, 0, kQhttpKindOther, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = std::string("http://h/") + c.name;
    std::replace(url.begin(), url.end(), ' ', '_');
    server_.Set(url, c.answer);
    EXPECT_EQ(Run(url), c.result);
    EXPECT_EQ(request_.contentKind, c.kind);
    EXPECT_EQ(Body(), c.body);
    EXPECT_EQ(request_.status, c.status);
    // Whatever the outcome, including a cut body or an answer over the cap, the socket is closed
    // when Run returns.
    EXPECT_FALSE(request_.socket.Valid());
  }
}

TEST_F(QhttpClientTest, ChallengesKeepTheirQuotesAndLineEnd) {
  server_.Set("http://h/a", FakeAnswer{.raw = "HTTP/1.1 401 UNAUTHORIZED\n\rWWW-Authenticate: Basic realm=\"x\"\n\r"
                                              "Proxy-Authenticate: Basic realm=\"p\" a=b\n\rProxy-Authenticate: none\n\r\n\r"});
  EXPECT_EQ(Run("http://h/a"), kQhttpServerAuth);
  // The expectations fix the stored text: all of the WWW-Authenticate value with its line end, and
  // only "\"p\" a" from the first Proxy-Authenticate line. The second proxy line is not kept.
  EXPECT_EQ(request_.serverChallenge, "\"x\"\n\r");
  EXPECT_EQ(request_.proxyChallenge, "\"p\" a");
  // A new request forgets them.
  server_.Set("http://h/b", FakeAnswer{.body = "1"});
  EXPECT_EQ(Run("http://h/b"), 0);
  EXPECT_FALSE(request_.serverChallenge || request_.proxyChallenge);
}

TEST_F(QhttpClientTest, StepsOutOfOrderAndFree) {
  // Reading headers or a body before Send, or a body before its headers, returns kQhttpWrongState
  // without touching the socket.
  EXPECT_EQ(QHTTPRequest_ReadHeaders(request_), kQhttpWrongState);
  EXPECT_EQ(QHTTPRequest_ReadBody(request_), kQhttpWrongState);
  server_.Set("http://h/a", FakeAnswer{.body = "abc"});
  ASSERT_EQ(QHTTPRequest_Send(request_, "http://h/a", -1), 0);
  EXPECT_EQ(QHTTPRequest_ReadBody(request_), kQhttpWrongState);
  ASSERT_EQ(QHTTPRequest_ReadHeaders(request_), 0);
  EXPECT_EQ(request_.contentLength, 3);
  // Link expansion stops here: Free closes the socket, twice is harmless.
  QHTTPRequest_Free(request_);
  EXPECT_FALSE(request_.socket.Valid());
  QHTTPRequest_Free(request_);
  // A freed record has no server.
  EXPECT_EQ(QHTTPRequest_Send(request_, "http://h/a", -1), kQhttpNetworkError);
  EXPECT_EQ(QHTTPRequest_GetBody(request_).size(), 0u);
}

TEST_F(QhttpClientTest, CancelInTheBodyFreesIt) {
  // Half the body, then silence.
  server_.Set("http://h/big", FakeAnswer{.body = std::string(1000, 'b'), .announcedLength = 2000, .keepOpen = true});
  ASSERT_EQ(QHTTPRequest_Send(request_, "http://h/big", -1), 0);
  ASSERT_EQ(QHTTPRequest_ReadHeaders(request_), 0);
  auto body = std::async(std::launch::async, [&] { return QHTTPRequest_ReadBody(request_); });
  // The pause lets ReadBody reach its blocking read before the flag is set, so the cancel is seen
  // during the read itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  QHTTPClient_SetCancel(1);
  // The 5 s bound makes a read that ignores the cancel fail the test instead of hanging it.
  ASSERT_EQ(body.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(body.get(), kQhttpCancelled);
  EXPECT_TRUE(request_.body.empty());
  EXPECT_FALSE(request_.socket.Valid());
  // With the flag set, header reads and connects stop too.
  server_.Set("http://h/x", FakeAnswer{.body = "x"});
  // The flag is still set, so even a full request with an answer ready fails. TearDown clears the
  // flag.
  EXPECT_NE(Run("http://h/x"), 0);
}

TEST_F(QhttpClientTest, AnswersThatNeverComeEndAtTheIdleTimeout) {
  // The server holds the connection without sending a byte, so only the 300 ms idle timeout can
  // end Run. The 5 s bound, scaled by kTimeScale, leaves room for slow machines.
  request_.idleTimeoutMs = 300;
  server_.Set("http://h/silent", FakeAnswer{.neverAnswer = true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("http://h/silent"), kQhttpNetworkError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5) * quon::testing::kTimeScale);
}

TEST(QhttpProbeTest, ClosedPortAndUnknownHost) {
  // A port that was free a moment ago.
  int port = 0;
  { FakeQhttpServer s; port = s.port(); }
  EXPECT_EQ(QHTTPClient_Probe("127.0.0.1", port), kQhttpConnectFailed);
  FakeQhttpServer live;
  EXPECT_EQ(QHTTPClient_Probe("127.0.0.1", live.port()), 0);
  EXPECT_EQ(QHTTPClient_Probe("localhost", live.port()), 0);
  EXPECT_EQ(QHTTPClient_Probe("no-such-host.invalid", 80), kQhttpNetworkError);
  QHTTPRequest r;
  QHTTPRequest_SetServer(r, "127.0.0.1", port);
  EXPECT_EQ(QHTTPRequest_Run(r, "http://h/", -1), kQhttpConnectFailed);
  QHTTPRequest_SetServer(r, "no-such-host.invalid", port);
  EXPECT_EQ(QHTTPRequest_Run(r, "http://h/", -1), kQhttpNetworkError);
}

TEST(QhttpProbeTest, BuiltInServerPortIsASetting) {
  // The converter keeps 23876; a test names another port.
  EXPECT_EQ(QHTTPClient_BuiltInServerPort(), 23876);
  EXPECT_EQ(QHTTPRequest{}.port, 23876);
  FakeQhttpServer live;
  QHTTPClient_SetBuiltInServerPort(live.port());
  // A null host with port 0 probes the built-in server's port, which now belongs to the live
  // server.
  EXPECT_EQ(QHTTPClient_Probe(nullptr, 0), 0);
  QHTTPRequest r;
  QHTTPRequest_Init(r);
  EXPECT_EQ(r.port, live.port());
  // The constant is restored, so later tests in the same process see the default port again.
  QHTTPClient_SetBuiltInServerPort(kBuiltInServerPort);
}

TEST(QhttpUrlTest, HostSimplifyAndLocalFiles) {
  const struct {
    const char* url;
    const char* host;
  } hosts[] = {{"http://a.b:8080/x#y", "a.b:8080"}, {"http://u:p@Host/x", "u:p@Host"}, {"http://h", "h"},
               {"http://h#a/b", "h"},                {"mailto:x", ""},                  {"/local/path", ""},
               {"pdf://a/b", "a"},                   {"", ""}};
  for (const auto& h : hosts) EXPECT_EQ(QHTTPClient_GetHost(h.url), h.host) << h.url;

  // Lowercases scheme and host, drops :80, resolves "." and "..", and merges "//".
  EXPECT_EQ(QHTTPClient_SimplifyURL("HTTP://Host:80/a/./b/../c//d"), "http://host/a/c/d");
  EXPECT_EQ(QHTTPClient_SimplifyURL("http://h/d/../a.html"), "http://h/a.html");
  // Only the path is simplified; "/../" inside the query stays.
  EXPECT_EQ(QHTTPClient_SimplifyURL("http://h/a/../b?x=/../y"), "http://h/b?x=/../y");
  for (const char* url : {"http://h/a/b/../../../..", "x", "HTTP://H.:80", "http://h/./"}) {
    // Whatever the input, the simplified address is never longer than the one given.
    EXPECT_LE(QHTTPClient_SimplifyURL(url).size(), std::string_view(url).size()) << url;
  }

  EXPECT_EQ(QHTTPClient_LocalToURL("/home/u/a b~.html"), "file:/home/u/a%20b%7E.html");
  // These characters pass through unchanged. The byte 0xE9 and '%' itself are escaped as %E9 and
  // %25.
  EXPECT_EQ(QHTTPClient_LocalToURL("/x/*+-.@_AZaz09\xe9%"), "file:/x/*+-.@_AZaz09%E9%25");
}

}  // namespace
}  // namespace quon
