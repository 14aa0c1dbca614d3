// The fetch engine against a scripted origin: what status, kind, output and
// metadata each kind of answer leaves in the record.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "tests/converter/server/FetchTestSupport.h"
#include "tests/support/TimeScale.h"

namespace quon {
namespace {

using testing::EngineHarness;
using testing::OutputText;
using testing::PythonOrigin;

// One scripted origin serves the whole suite: it is created in SetUpTestSuite, shared through the
// static pointer and deleted after the last test.
class FetchEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { origin_ = new PythonOrigin(); }
  static void TearDownTestSuite() {
    delete origin_;
    origin_ = nullptr;
  }
  static PythonOrigin* origin_;
};
PythonOrigin* FetchEngineTest::origin_ = nullptr;

// One row: the origin query, the status expected in the record and, for positive statuses only,
// whether output is expected and which kind.
struct StatusCase {
  const char* query;
  int status;
  bool hasOutput;
  ServerContentKind kind;
};

// Origin codes map to record statuses: errors become negative (404 gives -404, 451 falls to -400,
// and 503 keeps -503 only with Retry-After), while 203 and 300 with a body count as 200 and 207
// becomes 206. A reset connection gives -1, a short or badly chunked body -902, and bad gzip -1.
// The content type is matched case-insensitively.
TEST_F(FetchEngineTest, OriginAnswersGiveTheOldLibrarysStatuses) {
  using K = ServerContentKind;
  const StatusCase cases[] = {
      {"/p?type=text/html", 200, false, K::kHypertext},  // an empty page is no document
      {"/p?type=text/html&body=<p>hello</p>", 200, true, K::kHypertext},
      {"/p?code=203&type=text/html&body=x", 200, true, K::kHypertext},
      {"/p?code=300&type=text/html&body=x", 200, true, K::kHypertext},
      {"/p?code=204", 204, false, K::kNone},
      {"/p?code=201&type=text/html&body=made", 201, false, K::kNone},
      {"/p?code=207&type=text/html&body=x", 206, false, K::kNone},
      {"/p?code=404&type=text/html&body=<h1>Not here</h1>", -404, false, K::kNone},
      {"/p?code=418&body=tea", -418, false, K::kNone},
      {"/p?code=451&body=x", -400, false, K::kNone},
      {"/p?code=500&body=x", -500, false, K::kNone},
      {"/p?code=502&body=x", -502, false, K::kNone},
      {"/p?code=503&h=Retry-After:5", -503, false, K::kNone},
      {"/p?code=503", -500, false, K::kNone},
      {"/p?code=505", -505, false, K::kNone},
      {"/p?code=304", 304, false, K::kNone},
      {"/p?code=305&h=Location:/x", 305, false, K::kNone},
      {"/p?type=text/xml&body=<a/>", 200, false, K::kNone},
      {"/p?type=image/png&body=notreallypng", 200, true, K::kPng},
      {"/p?type=Text/Plain;%20charset=utf-8&body=words", 200, true, K::kPlainText},
      {"/p?type=application/pdf&body=%25PDF", 200, true, K::kPdf},
      {"/p?type=application/octet-stream&body=bin", 200, true, K::kNone},
      {"/p?reset=1", -1, false, K::kNone},
      {"/p?type=text/plain&body=0123456789&short=50", -902, true, K::kPlainText},
      {"/p?type=text/plain&body=x&badchunk=1", -902, false, K::kPlainText},
      {"/p?type=text/plain&body=x&badgzip=1", -1, false, K::kPlainText},
  };
  EngineHarness engine;
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = engine.fetch(origin_->url(c.query));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, c.status);
    if (c.status > 0) {
      EXPECT_EQ(!r->output.empty(), c.hasOutput);
      EXPECT_EQ(r->contentKind, c.kind);
    }
  }
}

// Chunked, gzip, deflate and gzip inside chunked must all arrive as the same plain text.
TEST_F(FetchEngineTest, CodedBodiesArriveDecoded) {
  EngineHarness engine;
  for (const char* coding : {"chunked=1", "gzip=1", "deflate=1", "gzip=1&chunked=1"}) {
    SCOPED_TRACE(coding);
    auto r = engine.fetch(origin_->url(std::string("/p?type=text/plain&body=plain%20words%20here&") + coding));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(OutputText(*r), "plain words here");
  }
}

// The Last-Modified date becomes epoch seconds 784111777, Content-Length becomes 6, the content
// type is kept as sent, and without a redirect the effective address equals the asked one.
TEST_F(FetchEngineTest, RecordCarriesMetadataOfTheAnswer) {
  EngineHarness engine;
  auto r = engine.fetch(origin_->url("/doc?type=text/plain;%20charset=utf-8&body=abcdef&h=Last-Modified:Sun,%2006%20Nov%201994%2008:49:37%20GMT"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->contentLength, 6);
  EXPECT_EQ(r->lastModified, 784111777);
  EXPECT_EQ(r->contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(r->effectiveAddress, r->address);

  auto unknown = engine.fetch(origin_->url("/p?type=text/plain&body=x"));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->lastModified, 0);  // none sent: left as it was
}

// Only a Basic challenge yields a realm, with its quotes removed; no challenge or a Digest one
// leaves the realm empty, and the status is -401 in each case.
TEST_F(FetchEngineTest, UnauthorizedKeepsTheBasicRealm) {
  struct Case {
    const char* challenge;
    const char* realm;
  } cases[] = {
      {"Basic%20realm=%22a%20b%22", "a b"},
      {"", ""},
      {"Digest%20realm=%22d%22", ""},
  };
  EngineHarness engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    std::string query = "/p?code=401&body=no";
    if (c.challenge[0] != '\0') query += std::string("&h=WWW-Authenticate:") + c.challenge;
    auto r = engine.fetch(origin_->url(query));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, -401);
    EXPECT_EQ(r->realm, c.realm);
  }
}

// With echo=1 the origin sends back the request it received: the space becomes %20, the existing
// %2F is kept, and the fragment is not sent.
TEST_F(FetchEngineTest, AddressIsEscapedOnlyWhereAUriCannotHoldTheByte) {
  EngineHarness engine;
  auto r = engine.fetch(origin_->url("/a b/c%2Fd?echo=1&type=text/plain&q=1#frag"));
  ASSERT_NE(r, nullptr);
  const std::string text = OutputText(*r);
  EXPECT_EQ(text.substr(0, text.find('\n')), "GET /a%20b/c%2Fd?echo=1&type=text/plain&q=1 HTTP/1.1");
  EXPECT_NE(text.find("User-Agent: Mozilla/2.0 (compatible; QuonPublisher)\n"), std::string::npos);
  EXPECT_EQ(text.find("If-Modified-Since"), std::string::npos);
}

// engine.record builds a record without fetching, so fields can be set first. The origin echoes
// the If-Modified-Since time as "ims-epoch: ", whose 11 characters are skipped before parsing.
TEST_F(FetchEngineTest, ClientAgeAndCredentialsGoUpstream) {
  EngineHarness engine;
  auto record = engine.record(origin_->url("/p?echo=1&type=text/plain"));
  const std::int64_t ims = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
  record->ifModifiedSince = ims;
  record->serverCredentials = "Basic dXNlcjpwYXNz";
  auto r = engine.fetch(std::move(record));
  ASSERT_NE(r, nullptr);
  const std::string text = OutputText(*r);
  EXPECT_NE(text.find("Authorization: Basic dXNlcjpwYXNz\n"), std::string::npos);
  const std::size_t at = text.find("ims-epoch: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::stoll(text.substr(at + 11)), ims);

  // Credentials that would break the header line are never sent.
  auto injected = engine.record(origin_->url("/p?echo=1&type=text/plain"));
  injected->serverCredentials = "Basic x\r\nX-Injected: 1";
  r = engine.fetch(std::move(injected));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(OutputText(*r).find("X-Injected"), std::string::npos);
  EXPECT_EQ(OutputText(*r).find("Authorization"), std::string::npos);
}

// With maxBodyBytes at 1000, exactly 1000 bytes pass and 1001 fail with -1, and a discarded error
// body counts too; a stall longer than lowSpeedSeconds gives -905, and a host that cannot be
// resolved gives -906.
TEST_F(FetchEngineTest, LimitsEndAFetchCleanly) {
  FetchEngineOptions options;
  options.maxBodyBytes = 1000;
  options.lowSpeedSeconds = 1;
  EngineHarness engine(testing::ConverterSettings(), options);
  struct Case {
    std::string address;
    int status;
  } cases[] = {
      {origin_->url("/p?type=text/plain&size=1000"), 200},
      {origin_->url("/p?type=text/plain&size=1001"), -1},
      {origin_->url("/p?size=1001&code=404"), -1},  // discarded bodies count too
      {origin_->url("/p?type=text/plain&size=10&slow=4"), -905},
      // A label over 63 characters fails inside the resolver, so no test
      // query leaves the machine.
      {"http://" + std::string(70, 'x') + ".invalid/", -906},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto r = engine.fetch(c.address);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, c.status);
  }
}

// An origin that never ends its body must still give a finished 200 hypertext record with output,
// within 20 seconds scaled by kTimeScale.
TEST_F(FetchEngineTest, EndlessPageEndsAtTheRecordsCut) {
  EngineHarness engine;
  const auto start = std::chrono::steady_clock::now();
  auto r = engine.fetch(origin_->url("/p?endless=1"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->contentKind, ServerContentKind::kHypertext);
  EXPECT_FALSE(r->output.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20) * quon::testing::kTimeScale);
}

// A scheme the engine cannot load is reported as -1, the same status as nothing delivered.
TEST_F(FetchEngineTest, UnloadableSchemeIsAnsweredAsNothingDelivered) {
  EngineHarness engine;
  auto r = engine.fetch("PDF://doc/page1.html");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, -1);
}

}  // namespace
}  // namespace quon
