/*
 * Pins the exact header bytes formatAnswer builds for each QhttpAnswer, the Content-Type chosen
 * per content kind, and how a realm is quoted, cleaned and capped. It also shows how IsNotModified
 * and AnswerFor judge a ServerRequest from its status, its data and its two dates. Some answers
 * use "\n\r" whatever line end is passed, so each row fixes bytes rather than a general rule.
 */
#include "converter/server/QhttpAnswer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quon;

// The viewer's line end is LF then CR; kOther is the usual CR LF.
constexpr const char* kViewer = "\n\r";
constexpr const char* kOther = "\r\n";

TEST(QhttpAnswer, ExactBytes) {
  struct Row {
    QhttpAnswer answer;
    const char* le;
    const char* expected;
  };
  // Row 401 passes kOther yet every line ends in "\n\r". The 407 answers end the status line in
  // "\n\r" and then use the line end passed in.
  const Row rows[] = {
      {QhttpAnswer::kNotModified, kViewer, "HTTP/1.1 304 NOTMODIFIED\n\r\n\r"},
      {QhttpAnswer::kNotModified, kOther, "HTTP/1.1 304 NOTMODIFIED\r\n\r\n"},
      {QhttpAnswer::kNotFound, kViewer, "HTTP/1.1 404 NOTFOUND\n\r\n\r"},
      {QhttpAnswer::kNotFound, kOther, "HTTP/1.1 404 NOTFOUND\r\n\r\n"},
      {QhttpAnswer::kDisallowed, kViewer, "HTTP/1.1 408 DISALLOWED\n\r\n\r"},
      {QhttpAnswer::kDisallowed, kOther, "HTTP/1.1 408 DISALLOWED\r\n\r\n"},
      {QhttpAnswer::kUnauthorized, kOther, "HTTP/1.1 401 UNAUTHORIZED\n\r\n\r"},
      {QhttpAnswer::kProxyAuthenticationFailed, kOther,
       "HTTP/1.1 407 PROXY AUTHENTICATION FAILED\n\rProxy-Authenticate: Basic realm=\"Quon-Publisher\"\r\n\r\n"},
      {QhttpAnswer::kProxyAuthenticationRequired, kViewer,
       "HTTP/1.1 407 PROXY AUTHENTICATION REQUIRED\n\rProxy-Authenticate: Basic realm=\"Quon-Publisher\"\n\r\n\r"},
  };
  for (const Row& row : rows) EXPECT_EQ(formatAnswer(row.answer, row.le), row.expected);
}

TEST(QhttpAnswer, DocumentHeaders) {
  // A viewer's hypertext answer: every line in "\n\r".
  EXPECT_EQ(formatAnswer(QhttpAnswer::kDocument, kViewer, ServerContentKind::kHypertext, {}, 1234),
            "HTTP/1.1 200 OK\n\rContent-Length: 1234\n\rConnection: close\n\rContent-Type: text/x-qhtml\n\r\n\r");
  // Any other client: the status line still ends in "\n\r".
  EXPECT_EQ(formatAnswer(QhttpAnswer::kDocument, kOther, ServerContentKind::kImageDatabase, {}, 0),
            "HTTP/1.1 200 OK\n\rContent-Length: 0\r\nConnection: close\r\nContent-Type: image/x-qif\r\n\r\n");
  // Only five kinds have their own type; every other kind, kNone included, gets unknown/x-unknown.
  const std::pair<ServerContentKind, const char*> types[] = {
      {ServerContentKind::kImageDatabase, "image/x-qif"}, {ServerContentKind::kWebArchive, "text/x-qwebarch"},
      {ServerContentKind::kVideo, "video/x-qvf"},         {ServerContentKind::kHypertext, "text/x-qhtml"},
      {ServerContentKind::kImageMap, "text/x-qimagemap"}, {ServerContentKind::kPdf, "unknown/x-unknown"},
      {ServerContentKind::kNone, "unknown/x-unknown"},    {ServerContentKind::kJpeg, "unknown/x-unknown"},
      {ServerContentKind::kPlainText, "unknown/x-unknown"},
  };
  for (const auto& [kind, type] : types) {
    const std::string head = formatAnswer(QhttpAnswer::kDocument, kOther, kind, {}, 1);
    // Matching the type together with the closing blank line also proves Content-Type is the last
    // header.
    EXPECT_NE(head.find(std::string("Content-Type: ") + type + "\r\n\r\n"), std::string::npos) << type;
  }
}

TEST(QhttpAnswer, RealmIsQuotedCleanAndCapped) {
  // The realm goes out quoted, and its header line ends in "\n\r" even for kOther.
  EXPECT_EQ(formatAnswer(QhttpAnswer::kUnauthorized, kOther, ServerContentKind::kNone, "a b"),
            "HTTP/1.1 401 UNAUTHORIZED\n\rWWW-Authenticate: Basic realm=\"a b\"\n\r\n\r");
  // The quote, CR and LF are removed from the realm, so x"\r\ny becomes xy.
  EXPECT_EQ(formatAnswer(QhttpAnswer::kUnauthorized, kViewer, ServerContentKind::kNone, "x\"\r\ny"),
            "HTTP/1.1 401 UNAUTHORIZED\n\rWWW-Authenticate: Basic realm=\"xy\"\n\r\n\r");
  const std::string head = formatAnswer(QhttpAnswer::kUnauthorized, kViewer, ServerContentKind::kNone,
                                        std::string(10 * 1024, 'r'));
  // A 10 KiB realm is cut to kMaxRealmLength bytes.
  EXPECT_EQ(head, "HTTP/1.1 401 UNAUTHORIZED\n\rWWW-Authenticate: Basic realm=\"" + std::string(kMaxRealmLength, 'r') +
                      "\"\n\r\n\r");
}

// IsNotModified and AnswerFor decide apart from each other. The 200 row with dates 5000 and 4000
// is not-modified while AnswerFor still says kDocument, so the caller must check IsNotModified
// first.
TEST(QhttpAnswer, WhichAnswer) {
  struct Row {
    std::int32_t status;
    std::int64_t ifModifiedSince, lastModified;
    bool data;
    bool notModified;
    QhttpAnswer answer;
  };
  // Not-modified needs a client date with a last-modified strictly older than it: 4000 against
  // 5000 counts, an equal 5000 does not, and a client date of 0 never counts. A 304 needs only the
  // client date. Negative statuses name the error, and -404 stays kNotFound even with data. A 200
  // without data and a 204 both give kNotFound.
  const Row rows[] = {
      {304, 1000, 0, false, true, QhttpAnswer::kNotFound},
      {304, 0, 0, false, false, QhttpAnswer::kNotFound},  // no client date: nothing delivered
      {200, 5000, 4000, true, true, QhttpAnswer::kDocument},
      {200, 5000, 5000, true, false, QhttpAnswer::kDocument},
      {200, 0, 4000, true, false, QhttpAnswer::kDocument},
      {200, 5000, 0, false, false, QhttpAnswer::kNotFound},
      {204, 0, 0, false, false, QhttpAnswer::kNotFound},
      {-401, 0, 0, false, false, QhttpAnswer::kUnauthorized},
      {-404, 0, 0, true, false, QhttpAnswer::kNotFound},
      {-1, 0, 0, false, false, QhttpAnswer::kNotFound},
  };
  for (const Row& row : rows) {
    ServerRequest r;
    r.status = row.status;
    r.ifModifiedSince = row.ifModifiedSince;
    r.lastModified = row.lastModified;
    if (row.data) r.output = {1, 2, 3};
    EXPECT_EQ(IsNotModified(r), row.notModified) << row.status;
    EXPECT_EQ(AnswerFor(r), row.answer) << row.status;
  }
}

}  // namespace
