/*
 * Turns header lines into a ParsedRequest. It checks that both line-end orders split the same, how
 * the viewer version sets the answer's line end and the mask's meaning, and how the query form,
 * If-Modified-Since ages, credentials and browser-origin headers are read. It also covers how the
 * address is unescaped and simplified and how long lines are cut at 4,999 bytes. The byte-level
 * QhttpLineSplitter and QhttpHeaderReader and the lenient base64 proxy-credential decoding are
 * covered as well. Parse fixes the clock and listen port so ages and Host checks give exact
 * numbers.
 */
#include "converter/server/QhttpRequest.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using namespace quon;

// Fixed clock: an age of 3600 must give kNow − 3600.
constexpr std::int64_t kNow = 1'700'000'000;

// 23876 is the port a local Host header must name unless Parse is given another.
constexpr std::uint16_t kPort = 23876;

ParsedRequest Parse(std::vector<std::string> lines, std::uint16_t port = kPort) {
  return parseQhttpRequest(lines, kNow, port);
}

// The lines a byte stream splits into, up to the empty line.
std::vector<std::string> Split(const std::string& bytes) {
  // Push returns true once a line is complete; the first empty line ends the header, so anything
  // after it is never split.
  QhttpLineSplitter splitter;
  std::vector<std::string> lines;
  for (const char c : bytes) {
    if (!splitter.Push(c)) continue;
    if (splitter.Line().empty()) break;
    lines.push_back(splitter.Line());
  }
  return lines;
}

TEST(QhttpRequest, RequestLinesWithoutAnAddressGiveTheBookmarkPage) {
  // An address under 6 characters means no address was given. "GET http:" keeps just "http:", and
  // "/?URL=+" gives an empty address.
  const std::vector<std::vector<std::string>> cases = {
      {"GET /index.html"}, {"HEAD / HTTP/1.1"}, {"GET /?URL=+ HTTP/1.1"}, {"GET http: HTTP/1.1"}, {"GET"}, {},
  };
  for (const auto& lines : cases) {
    EXPECT_EQ(Parse(lines).address.size() < 6, true) << (lines.empty() ? "" : lines[0]);
  }
  EXPECT_EQ(Parse({"GET http: HTTP/1.1"}).address, "http:");
  EXPECT_EQ(Parse({"GET /?URL=+ HTTP/1.1"}).address, "");
}

TEST(QhttpRequest, BothLineEndsGiveTheSameRequest) {
  // '#' marks each line end, so the same request is built once with "\n\r" and once with "\r\n".
  const std::string body = "GET http://h/a HTTP/1.1#User-Agent: Velmora Viewer/5.2#Pragma: x-depth=137#"
                           "Pragma: device-ID=APIunknown_##";
  std::string lfcr, crlf;
  for (const char c : body) {
    lfcr += c == '#' ? std::string("\n\r") : std::string(1, c);
    crlf += c == '#' ? std::string("\r\n") : std::string(1, c);
  }
  // The splitter hides which order arrived.
  EXPECT_EQ(Split(lfcr), Split(crlf));
  const ParsedRequest r = Parse(Split(lfcr));
  EXPECT_EQ(r.address, "http://h/a");
  EXPECT_EQ(r.viewerVersion, 5.2);
  EXPECT_EQ(r.lineEnd, "\n\r");
  EXPECT_EQ(r.colourDepthMask, 137);
  EXPECT_EQ(r.deviceId, "APIunknown_");
  EXPECT_FALSE(r.queryForm);
}

TEST(QhttpRequest, OldViewersComplementTheirMask) {
  // 137 ^ 0xFFFF is 65398.
  const std::string complemented = "Pragma: x-depth=" + std::to_string(137 ^ 0xFFFF);
  // At version 5.0 the mask is XORed with 0xFFFF and gives back 137; at 5.2 it is kept as sent.
  EXPECT_EQ(Parse({"GET http://h/a HTTP/1.1", "User-Agent: Velmora Viewer/5.0", complemented}).colourDepthMask, 137);
  EXPECT_EQ(Parse({"GET http://h/a HTTP/1.1", "User-Agent: Velmora Viewer/5.2", complemented}).colourDepthMask,
            137 ^ 0xFFFF);
}

TEST(QhttpRequest, ShortHeaderValuesAreIgnored) {
  // "User-Agent: Velmora Viewer/5" is 28 characters: no version, so the
  // answer keeps "\r\n" and the query form is looked for.
  const ParsedRequest r = Parse({"GET /?CD=10?URL=http://h/x HTTP/1.1", "User-Agent: Velmora Viewer/5",
                                 "Pragma: device-ID=ab", "If-Modified-Since:"});
  EXPECT_EQ(r.viewerVersion, 0.0);
  EXPECT_EQ(r.lineEnd, "\r\n");
  EXPECT_TRUE(r.queryForm);
  EXPECT_EQ(r.colourDepthMask, 10);
  EXPECT_EQ(r.address, "http://h/x");
  EXPECT_EQ(r.deviceId, "ID_empty");  // an identity of 1 or 2 characters is ignored
  EXPECT_EQ(r.ifModifiedSince, 0);    // the age starts at the 19th character
}

TEST(QhttpRequest, QueryForm) {
  // IM is an age in seconds, CD the mask, SN the device id and UA the version. URL takes the rest
  // up to " HTTP/1.1", keeping its own '?'.
  const ParsedRequest r = Parse({"GET /?IM=3600?CD=137?SN=abc?URL=http://host/a?b HTTP/1.1"});
  EXPECT_EQ(r.ifModifiedSince, kNow - 3600);
  EXPECT_EQ(r.colourDepthMask, 137);
  EXPECT_EQ(r.deviceId, "abc");
  EXPECT_EQ(r.address, "http://host/a?b");
  EXPECT_TRUE(r.queryForm);
  EXPECT_EQ(Parse({"GET /?UA=5.2?URL=http://h/ HTTP/1.1"}).viewerVersion, 5.2);
}

TEST(QhttpRequest, HugeMaskPrintsItsDepthsAndReturns) {
  const ParsedRequest r = Parse({"GET http://h/a HTTP/1.1", "Pragma: x-depth=2000000000"});
  // 2000000000 is 0x77359400, whose only depth bit set is bit 15.
  EXPECT_EQ(r.colourDepthMask, 2000000000);
  EXPECT_NE(r.console.find("accepted color depth:  16 \n"), std::string::npos) << r.console;
  // A depth d sits at bit d−1 of the mask: 137 has bits 0, 3 and 7, which give 1, 4 and 8. Bit 15
  // gives 16, and zero or negative masks list nothing.
  EXPECT_EQ(DepthListText(137), " 1  4  8 \n");
  EXPECT_EQ(DepthListText(0), "\n");
  EXPECT_EQ(DepthListText(-1), "\n");
  EXPECT_EQ(DepthListText(0x7FFFFFFF), " 1  2  4  8  16 \n");
  // Numbers past 32 bits are clamped, not wrapped.
  EXPECT_EQ(Parse({"GET / HTTP/1.1", "User-Agent: Velmora Viewer/5.2", "Pragma: x-depth=99999999999"}).colourDepthMask,
            0x7FFFFFFF);
  // A leading blank and trailing junk are tolerated, and the value clamps to INT32_MIN.
  EXPECT_EQ(Parse({"GET / HTTP/1.1", "Pragma: x-depth= -99999999999x"}).colourDepthMask, INT32_MIN);
}

TEST(QhttpRequest, IfModifiedSinceIsNowMinusTheAge) {
  // A blank in place of the colon still parses, since the age is read from a fixed place.
  EXPECT_EQ(Parse({"GET http://h/a HTTP/1.1", "If-Modified-Since 3600"}).ifModifiedSince, kNow - 3600);
  // The age clamps to −2147483648, so the client date lands 2147483648 seconds after kNow.
  EXPECT_EQ(Parse({"GET http://h/a HTTP/1.1", "If-Modified-Since:-99999999999"}).ifModifiedSince,
            kNow + 2147483648LL);
}

TEST(QhttpRequest, Credentials) {
  // The kept value starts at "Basic", so the stray "x " before it is dropped.
  ParsedRequest r = Parse({"GET http://h/a HTTP/1.1", "Authorization: Basic dTpw",
                           "Proxy-Authorization: x Basic cDpx"});
  EXPECT_EQ(r.serverCredentials, "Basic dTpw");
  EXPECT_EQ(r.proxyCredentials, "Basic cDpx");
  // A lone CR is no line end for the reader; forwarded it would start a
  // header line of its own upstream.
  r = Parse({"GET http://h/a HTTP/1.1", "Authorization: Basic dTpw\rX-Evil: 1"});
  EXPECT_EQ(r.serverCredentials, "");
  // A DEL byte (0x7F) makes the whole value rejected, leaving it empty.
  r = Parse({"GET http://h/a HTTP/1.1", "Proxy-Authorization: Basic a\x7F"});
  EXPECT_EQ(r.proxyCredentials, "");
  // A line feed in the last or last but one place ends the text.
  EXPECT_EQ(Parse({"GET / HTTP/1.1", "Authorization: Basic dTpw\n"}).serverCredentials, "Basic dTpw");
  EXPECT_EQ(Parse({"GET / HTTP/1.1", "Authorization: Basic dTpw\nx"}).serverCredentials, "Basic dTpw");
}

TEST(QhttpRequest, WebPagesAreRecognised) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Origin: http://evil.example", true},   {"referer: http://a/", true},
      {"Sec-Fetch-Site: cross-site", true},    {"SEC-FETCH-MODE: no-cors", true},
      {"Host: evil.example", true},            {"Host: localhost:8080", true},
      {"Host: 127.0.0.1.evil.example", true},  {"Host: localhost:23876", false},
      {"Host:  LOCALHOST ", false},            {"Host: 127.0.0.1", false},
      {"X-Origin: a", false},                  {"Pragma: x-depth=2", false},
  };
  for (const auto& [line, refused] : cases) {
    EXPECT_EQ(Parse({"GET http://h/a HTTP/1.1", line}).fromWebPage, refused) << line;
  }
  EXPECT_FALSE(Parse({"GET http://h/a HTTP/1.1"}).fromWebPage);
  // A local Host names the port the server listens on, whichever it is.
  EXPECT_FALSE(Parse({"GET http://h/a HTTP/1.1", "Host: 127.0.0.1:40001"}, 40001).fromWebPage);
  EXPECT_TRUE(Parse({"GET http://h/a HTTP/1.1", "Host: 127.0.0.1:23876"}, 40001).fromWebPage);
}

TEST(QhttpRequest, AddressIsUnescapedSelectivelyAndSimplified) {
  // Scheme and host are lower-cased, :80 is dropped and the dot segments are resolved. %3F and %2F
  // stay escaped, because decoding them would change the address's parts.
  EXPECT_EQ(Parse({"GET HTTP://Host:80/a/./b%20c/../d%3Fe?q=%2F HTTP/1.1"}).address, "http://host/a/d%3Fe?q=%2F");
  EXPECT_EQ(Parse({"GET %68ttp://h/x HTTP/1.1"}).address, "http://h/x");
  // An escaped NUL is flagged instead of being decoded silently.
  EXPECT_TRUE(Parse({"GET http://h/a%00b HTTP/1.1"}).nulInAddress);
  EXPECT_FALSE(Parse({"GET http://h/a%01b HTTP/1.1"}).nulInAddress);
}

TEST(QhttpRequest, VersionIgnoresTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  // Tries a locale whose decimal sign is a comma; the version must parse as 5.4 either way.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const ParsedRequest r = Parse({"GET http://h/a HTTP/1.1", "User-Agent: Velmora Viewer/5.4"});
  EXPECT_EQ(r.viewerVersion, 5.4);
  // The console prints the version with two decimals.
  EXPECT_NE(r.console.find("Viewer version: 5.40\n"), std::string::npos);
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no comma locale installed; checked under C only";
}

TEST(QhttpLineSplitter, LineEndsAreFoundAtAnyLength) {
  // Around the 4,999 bytes a line keeps: each line whole, however its line
  // end falls, and never an empty line before the real one.
  for (std::size_t length = 4990; length <= 5010; ++length) {
    const std::string line(length, 'a');
    for (const std::string end : {"\r\n", "\n\r"}) {
      // "C: c" follows the blank line and is never returned.
      EXPECT_EQ(Split(line + end + "B: b" + end + end + "C: c" + end),
                (std::vector<std::string>{line, "B: b"}))
          << length;
    }
  }
  // 4,998 bytes plus CR fill the 4,999 kept bytes, and the line still comes back whole.
  EXPECT_EQ(Split(std::string(4998, 'a') + "\r\nx\r\n\r\n"), (std::vector<std::string>{std::string(4998, 'a'), "x"}));
}

TEST(QhttpRequest, LongLinesKeepTheirFirst4999Bytes) {
  const std::string a4999(4999, 'a');
  EXPECT_EQ(HeldPart(std::string(4998, 'a')), std::string(4998, 'a'));
  EXPECT_EQ(HeldPart(a4999), a4999);
  EXPECT_EQ(HeldPart(std::string(6000, 'a')), a4999);
  // A CR or LF in the last but one place of the cut ends the line there.
  EXPECT_EQ(HeldPart(std::string(4997, 'a') + "\rbc"), std::string(4997, 'a'));
  // A long address is cut: without its protocol word it is no address.
  EXPECT_EQ(Parse({"GET /" + std::string(6000, 'a') + " HTTP/1.1"}).address, "");
  // The rest of a cut line never becomes a header of its own.
  EXPECT_EQ(Parse({"GET /" + std::string(4994, 'a') + "Pragma: device-ID=forged HTTP/1.1"}).deviceId, "ID_empty");
  const std::string device = "Pragma: device-ID=" + std::string(6000, 'd');
  EXPECT_EQ(Parse({"GET / HTTP/1.1", device}).deviceId, device.substr(18, 4999 - 18));
  // A browser's header is judged on its whole line.
  EXPECT_TRUE(Parse({"GET http://h/a HTTP/1.1", "Origin" + std::string(6000, ' ') + ": null"}).fromWebPage);
  EXPECT_TRUE(Parse({"GET http://h/a HTTP/1.1", "Host: localhost" + std::string(6000, ' ') + "x"}).fromWebPage);
  // A header after a leading LF in the same line is still judged.
  EXPECT_TRUE(Parse({"GET http://h/a HTTP/1.1", "\nReferer: http://evil.example/"}).fromWebPage);
}

TEST(QhttpHeaderReader, CompleteAtTheEmptyLineAndBounded) {
  QhttpHeaderReader reader;
  // kMore until the empty line arrives.
  EXPECT_EQ(reader.Feed("GET / HTTP/1.1\r\nA: "), QhttpHeaderReader::State::kMore);
  // Bytes after the empty line are left out of Lines.
  EXPECT_EQ(reader.Feed("a\r\n\r\nleft over"), QhttpHeaderReader::State::kComplete);
  EXPECT_EQ(reader.Lines(), (std::vector<std::string>{"GET / HTTP/1.1", "A: a"}));
  QhttpHeaderReader endless;
  const std::string chunk(64 * 1024, 'x');
  QhttpHeaderReader::State state = QhttpHeaderReader::State::kMore;
  // 64 KiB chunks with no line end; the reader says kTooLong within five of them (320 KiB), and
  // the loop stops there.
  for (int i = 0; i < 5 && state == QhttpHeaderReader::State::kMore; ++i) state = endless.Feed(chunk);
  EXPECT_EQ(state, QhttpHeaderReader::State::kTooLong);
}

TEST(ProxyCredentials, LenientDecodeAndMapping) {
  // Leading blanks are skipped.
  EXPECT_EQ(DecodeBase64Leniently("  dXNlcjpwYXNz", 100), "user:pass");
  EXPECT_EQ(DecodeBase64Leniently("YQ==", 100), "a");
  // Missing '=' padding is accepted.
  EXPECT_EQ(DecodeBase64Leniently("YWI", 100), "ab");
  // Decoding stops at the first character outside the alphabet, so only "abc" comes out.
  EXPECT_EQ(DecodeBase64Leniently("YWJj!ZGVm", 100), "abc");
  // 400 characters would decode to 300 bytes; the second argument caps it at 100.
  EXPECT_EQ(DecodeBase64Leniently(std::string(400, 'Q'), 100).size(), 100u);

  // "guest user:pass word": the name keeps its blank, the password gets '_'.
  ProxyUser user = Server_proxyCredentials("Basic Z3Vlc3QgdXNlcjpwYXNzIHdvcmQ=");
  EXPECT_EQ(user.name, "guest user");
  EXPECT_EQ(user.password, "pass_word");
  // "Basic" with no encoded text gives an empty name and password.
  user = Server_proxyCredentials("Basic");
  EXPECT_EQ(user.name, "");
  EXPECT_EQ(user.password, "");
}

}  // namespace
