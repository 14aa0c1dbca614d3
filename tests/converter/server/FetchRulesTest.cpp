// The engine's rule tables as pure functions: status numbers, the upstream
// date, realms of challenges, the type guess and the kind of a document.
#include <gtest/gtest.h>

#include <clocale>

#include "converter/server/AfterFilter.h"
#include "converter/server/FetchHeaders.h"
#include "converter/server/FetchSinks.h"
#include "converter/server/FetchStatus.h"

namespace quon::fetch {
namespace {

// Known codes keep their number, with errors negated. Other 2xx and 3xx codes become 200, except
// 207, which becomes 206. Unknown 4xx codes become -400 and unknown 5xx codes -500, except 506,
// which becomes -505. 600 becomes -600.
TEST(FetchRulesTest, HttpCodesMapToTheOldLibrarysStatuses) {
  const std::pair<long, int> cases[] = {
      {200, 200}, {203, 200}, {300, 200}, {206, 206}, {201, 201}, {202, 202}, {204, 204}, {205, 205},
      {207, 206}, {299, 200}, {301, 301}, {302, 302}, {303, 303}, {307, 307}, {304, 304}, {305, 305},
      {306, 200}, {399, 200}, {400, -400}, {401, -401}, {402, -402}, {419, -419}, {420, -400}, {499, -400},
      {500, -500}, {501, -501}, {502, -502}, {504, -504}, {505, -505}, {506, -505}, {507, -500}, {600, -600},
  };
  for (const auto& [code, status] : cases) EXPECT_EQ(HttpStatus(code, false), status) << code;
  // 503 depends on the second argument: -503 when it is true, -500 when it is false.
  EXPECT_EQ(HttpStatus(503, true), -503);
  EXPECT_EQ(HttpStatus(503, false), -500);

  // Failures to resolve a host or a proxy give -906 either way. With the second argument true, a
  // timeout gives -905 and a partial file or a receive error gives -902. With it false, a receive
  // error gives -1, and so does a refused connection.
  EXPECT_EQ(CurlErrorStatus(CURLE_COULDNT_RESOLVE_HOST, false), -906);
  EXPECT_EQ(CurlErrorStatus(CURLE_COULDNT_RESOLVE_PROXY, false), -906);
  EXPECT_EQ(CurlErrorStatus(CURLE_OPERATION_TIMEDOUT, true), -905);
  EXPECT_EQ(CurlErrorStatus(CURLE_PARTIAL_FILE, true), -902);
  EXPECT_EQ(CurlErrorStatus(CURLE_RECV_ERROR, true), -902);
  EXPECT_EQ(CurlErrorStatus(CURLE_RECV_ERROR, false), -1);
  EXPECT_EQ(CurlErrorStatus(CURLE_COULDNT_CONNECT, false), -1);
  // For ftp, success gives 200, a missing file -404, a refused login -401 and refused access -403.
  EXPECT_EQ(FtpStatus(CURLE_OK), 200);
  EXPECT_EQ(FtpStatus(CURLE_REMOTE_FILE_NOT_FOUND), -404);
  EXPECT_EQ(FtpStatus(CURLE_LOGIN_DENIED), -401);
  EXPECT_EQ(FtpStatus(CURLE_REMOTE_ACCESS_DENIED), -403);
}

// Checks that the date stays in English under other locales. The old locale name is copied into a
// std::string because a later setlocale call may overwrite the string it returned. Locales the
// system lacks are skipped, and the old one is restored at the end.
TEST(FetchRulesTest, UpstreamDateIsEnglishWhateverTheLocale) {
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  const std::string old = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    EXPECT_EQ(HttpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT") << name;
  }
  std::setlocale(LC_ALL, old.c_str());
}

// The realm comes from the first challenge whose scheme begins with "basic" in any case, and only
// when realm is that challenge's first field. A comment in parentheses is passed over, and a value
// in angle brackets is accepted. In the quoted example the quote marks and the CR LF are dropped
// while the backslashes stay. A realm is cut to 256 characters.
TEST(FetchRulesTest, RealmComesFromTheFirstBasicChallenge) {
  struct Case {
    std::vector<std::string> challenges;
    std::string realm;
  } cases[] = {
      {{"Basic realm=\"a b\""}, "a b"},
      {{"basic realm=plain"}, "plain"},
      {{"BasicX REALM = \"x\""}, "x"},  // the scheme only has to begin with "basic"
      {{"Digest realm=\"d\"", "Basic realm=\"b\""}, "b"},
      {{"Basic charset=\"UTF-8\", realm=\"r\""}, ""},  // the first field must be realm
      {{"Basic (comment) realm=<angle>"}, "angle"},
      {{"Basic realm=\"with \\\"quote\\\" and\r\nbreak\""}, "with \\quote\\ andbreak"},
      {{"Basic realm"}, ""},
      {{}, ""},
      {{"Basic realm=\"" + std::string(10000, 'r') + "\""}, std::string(256, 'r')},
  };
  for (const auto& c : cases) EXPECT_EQ(RealmFromChallenges(c.challenges), c.realm);
}

// Feed returns true only for the blank line that ends the final block; the interim 100 block is
// discarded. Type is lowercased and stripped of parameters, while ContentTypeValue stays as sent.
// Location loses its surrounding blanks. Challenges keep only WWW-Authenticate, never
// Proxy-Authenticate.
TEST(FetchRulesTest, HeaderCollectorKeepsTheFinalBlockOnly) {
  HeaderCollector h;
  EXPECT_FALSE(h.Feed("HTTP/1.1 100 Continue\r\n"));
  EXPECT_FALSE(h.Feed("Content-Type: text/plain\r\n"));
  EXPECT_FALSE(h.Feed("\r\n"));  // an interim block
  EXPECT_FALSE(h.Feed("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_FALSE(h.Feed("content-type: Text/HTML ; charset=utf-8\r\n"));
  EXPECT_FALSE(h.Feed("WWW-Authenticate: Basic realm=\"x\"\r\n"));
  EXPECT_FALSE(h.Feed("Proxy-Authenticate: Basic realm=\"proxy\"\r\n"));
  EXPECT_FALSE(h.Feed("Location:  /next \r\n"));
  EXPECT_FALSE(h.Feed("Retry-After: 3\r\n"));
  EXPECT_TRUE(h.Feed("\r\n"));
  EXPECT_EQ(h.Status(), 401);
  EXPECT_EQ(h.Type(), "text/html");
  EXPECT_EQ(h.ContentTypeValue(), "Text/HTML ; charset=utf-8");
  EXPECT_EQ(h.Challenges(), std::vector<std::string>{"Basic realm=\"x\""});
  EXPECT_EQ(h.Location(), "/next");
  EXPECT_TRUE(h.HasRetryAfter());
}

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Only the first '<' decides. Control bytes count against text bytes, and the tag's own bytes
// count as text. "\x01<h1>" with 11 't's holds 15 text bytes, too few for one control byte, while
// 12 't's give 16. A NUL ends the search.
TEST(FetchRulesTest, GuessFollowsTheOldLibrarysRules) {
  const std::string text15(11, 't'), text16(12, 't');
  struct Case {
    std::string sample;
    bool html;
  } cases[] = {
      {"<HTML><body>x", true},
      {"<html lang=en><body>x", false},
      {"<body bgcolor = \"#7c7dca\">", false},
      {"<BODY>x", true},
      {"<head><title>t", true},
      {"<header>", true},
      {"<TITLE>x", true},
      {"<!doctype html>", true},
      {"<!DOCTYPE HT", false},
      {"<plaintext>", true},
      {"xx <h1>Title</h1>", true},
      {"<hr>", true},
      {"<p><h1>", false},  // only the first '<' counts
      {std::string("\x01<h1>") + text15, false},  // 15 text bytes for one control byte
      {std::string("\x01<h1>") + text16, true},   // 16
      {std::string("ab\0<h1>", 7), false},         // NUL ends the search
      {"plain text without tags", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SampleLooksLikeHtml(Bytes(c.sample)), c.html) << c.sample;
  // Only the first 200 bytes are looked at.
  EXPECT_FALSE(SampleLooksLikeHtml(Bytes(std::string(200, ' ') + "<html>")));
  EXPECT_TRUE(SampleLooksLikeHtml(Bytes(std::string(194, ' ') + "<html>")));
}

// A type that names a kind wins, so text/plain over ".jpg" is plain text. Generic types fall back
// to the suffix in any case. An address under 7 characters, such as "/a.gif" at 6, gives no kind,
// and text/html gives none either.
TEST(FetchRulesTest, KindComesFromTypeThenFromSuffix) {
  using K = ServerContentKind;
  struct Case {
    const char* type;
    const char* address;
    std::optional<K> kind;
  } cases[] = {
      {"image/jpeg", "http://h/x", K::kJpeg},
      {"image/gif", "http://h/x", K::kGif},
      {"image/png", "http://h/x", K::kPng},
      {"image/bmp", "http://h/x", K::kBmp},
      {"image/x-pcx", "http://h/x", K::kPcx},
      {"text/plain", "http://h/x.jpg", K::kPlainText},
      {"application/pdf", "http://h/x", K::kPdf},
      {"www/unknown", "http://h/A.TXT", K::kPlainText},
      {"www/unknown", "http://h/photo.JPG", K::kJpeg},
      {"application/octet-stream", "http://h/x.png", K::kPng},
      {"www/unknown", "/a.gif", std::nullopt},  // under 7 characters
      {"www/unknown", "ab/.gif", K::kGif},
      {"text/html", "http://h/x.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KindFromTypeOrSuffix(c.type, c.address), c.kind) << c.type << " " << c.address;
}

}  // namespace
}  // namespace quon::fetch
