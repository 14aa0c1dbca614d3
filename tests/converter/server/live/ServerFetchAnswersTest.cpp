// What the fetch engine's outcomes become on the wire: a QHTTP request in
// through the running server, the exact answer bytes out, for origin
// statuses, realms, not-modified answers and redirects.
#include <ctime>

#include "../FetchTestSupport.h"
#include "LiveServer.h"
#include "converter/server/Server.h"

namespace {

using namespace quon;
using namespace quon::testing;

// A request of a client that sent no viewer line: answers end lines in
// "\r\n" after the first.
std::string PlainRequest(const std::string& address, const std::vector<std::string>& extraLines = {}) {
  std::string request = "GET " + address + " HTTP/1.1\n\rPragma: x-depth=137\n\rPragma: device-ID=APIunknown_\n\r";
  for (const std::string& line : extraLines) request += line + "\n\r";
  return request + "\n\r";
}

const std::string kNotFound = "HTTP/1.1 404 NOTFOUND\r\n\r\n";

class ServerFetchAnswersTest : public LiveServerTest {
 protected:
  void SetUp() override {
    LiveServerTest::SetUp();
    ASSERT_EQ(StartServer(), 0);
  }
  PythonOrigin origin_;
};

TEST_F(ServerFetchAnswersTest, OriginOutcomesBecomeExactAnswers) {
  struct Case {
    std::string address;
    std::string answer;
  } cases[] = {
      {origin_.url("/p?code=204"), kNotFound},
      {origin_.url("/p?code=404&type=text/html&body=<h1>gone</h1>"), kNotFound},  // never converted
      {origin_.url("/p?code=500"), kNotFound},
      {origin_.url("/p?code=503&h=Retry-After:5"), kNotFound},
      {origin_.url("/p?code=304"), kNotFound},  // no client date: nothing delivered
      {origin_.url("/p?code=302&h=Location:https%3A//127.0.0.1/"), kNotFound},
      {origin_.url("/p?code=302&h=Location:PDF%3A//x"), kNotFound},
      {origin_.url("/chain/0"), kNotFound},
      {origin_.url("/p?code=401&h=WWW-Authenticate:Basic%20realm=%22a%20b%22"),
       "HTTP/1.1 401 UNAUTHORIZED\n\rWWW-Authenticate: Basic realm=\"a b\"\n\r\n\r"},
      {origin_.url("/p?code=401"), "HTTP/1.1 401 UNAUTHORIZED\n\r\n\r"},
      {origin_.url("/p?type=application/octet-stream&body=raw%20bytes"),
       "HTTP/1.1 200 OK\n\rContent-Length: 9\r\nConnection: close\r\nContent-Type: unknown/x-unknown\r\n\r\nraw bytes"},
      {origin_.url("/p?code=203&type=application/octet-stream&body=ok"),
       "HTTP/1.1 200 OK\n\rContent-Length: 2\r\nConnection: close\r\nContent-Type: unknown/x-unknown\r\n\r\nok"},
      {"http://" + std::string(70, 'x') + ".invalid/", kNotFound},
      // An empty document of any type is no document.
      {origin_.url("/p?type=text/html"), kNotFound},
      {origin_.url("/p?type=text/html&chunked=1"), kNotFound},
      {origin_.url("/p?type=text/html&gzip=1"), kNotFound},
      {origin_.url("/p?type=text/plain"), kNotFound},
      {origin_.url("/p?type=image/png"), kNotFound},
      {origin_.url("/p?type=application/octet-stream"), kNotFound},
      {origin_.url("/p"), kNotFound},
      {origin_.url("/p?type=text/html&code=302&h=Location:/p%3Ftype=text/html"), kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Exchange(PlainRequest(c.address)), c.answer);
  }
  // Every outcome is in the answer log with the engine's status (the line is
  // written once the client has gone).
  const auto logged = [&](const std::string& status) {
    for (const std::string& line : AnswerLog()) {
      if (line.ends_with("Status: " + status)) return true;
    }
    return false;
  };
  for (const char* status : {"204", "-404", "-500", "-503", "304", "302", "-401", "200", "-906"}) {
    EXPECT_TRUE(WaitUntil([&] { return logged(status); })) << status;
  }
}

TEST_F(ServerFetchAnswersTest, EmptyLocalFileIsNoDocument) {
  TempFolder folder;
  for (const char* name : {"empty.html", "empty.txt", "empty.png"}) {
    WriteFileText(folder / name, "");
    EXPECT_EQ(Exchange(PlainRequest("file://" + (folder / name).string())), kNotFound) << name;
  }
  WriteFileText(folder / "page.html", "<p>words</p>");
  EXPECT_TRUE(Exchange(PlainRequest("file://" + (folder / "page.html").string())).starts_with("HTTP/1.1 200 OK"));
}

TEST_F(ServerFetchAnswersTest, OriginNotModifiedNeedsAClientDate) {
  EXPECT_EQ(Exchange(PlainRequest(origin_.url("/p?code=304"), {"If-Modified-Since 3600"})),
            "HTTP/1.1 304 NOTMODIFIED\r\n\r\n");
  EXPECT_EQ(Exchange(ViewerRequest(origin_.url("/p?code=304"), {"If-Modified-Since 3600"})),
            "HTTP/1.1 304 NOTMODIFIED\n\r\n\r");
}

TEST_F(ServerFetchAnswersTest, RedirectsIntoLocalFilesAreRefused) {
  TempFolder folder;
  const auto secret = folder / "secret.txt";
  WriteFileBytes(secret, {'s', 'e', 'c', 'r', 'e', 't'});
  EXPECT_EQ(Exchange(PlainRequest(origin_.url("/p?code=302&h=Location:" + QueryValue("file:" + secret.string())))),
            kNotFound);
  const std::string followed = Exchange(
      PlainRequest(origin_.url("/p?code=302&h=Location:" + QueryValue(origin_.url("/p?type=application/octet-stream&body=ok")))));
  EXPECT_TRUE(followed.ends_with("\r\n\r\nok")) << followed;
}

TEST_F(ServerFetchAnswersTest, PlainTextIsConvertedForTheViewer) {
  // An unknown type: the address's suffix (here in the fragment) names plain text.
  const std::string text = Exchange(ViewerRequest(origin_.url("/p?type=application/x-unknown&body=hello#notes.TXT")));
  EXPECT_NE(text.find("Content-Type: text/x-qhtml\n\r\n\r"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("hello") + '\0'), std::string::npos);
}

}  // namespace
