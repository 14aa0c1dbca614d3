// The server's request side on arbitrary bytes: the header reader fed in
// pieces, the parser with its query form and URL stages, the credentials
// decoder and the answer it would give. Nothing may read out of bounds, what
// comes out must keep its invariants, and a header that holds a browser's
// line anywhere is refused, whatever the lengths of its lines. The browser
// lines are found here on their own, straight from the bytes.
//
// Long lines matter (a line keeps 4,999 bytes), so run it with room for them:
//   fuzz_qhttp_request -max_len=12000 -dict=tests/fuzz/qhttp_request.dict corpus/

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/server/QhttpAnswer.h"
#include "converter/server/QhttpRequest.h"

namespace {

constexpr std::uint16_t kPort = 23876;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s, std::string_view blanks) {
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The header's lines as the protocol defines them: each ends at the first
// CR LF or LF CR pair from its start; the first empty line ends the header.
// Nullopt when the bytes hold no empty line.
std::optional<std::vector<std::string_view>> HeaderLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    const char a = bytes[i], b = bytes[i + 1];
    if (!((a == '\r' && b == '\n') || (a == '\n' && b == '\r'))) continue;
    if (i == start) return lines;
    lines.push_back(bytes.substr(start, i - start));
    start = i + 2;
    i = start - 1;
  }
  return std::nullopt;
}

// A line a browser sends and the server's own clients never do.
bool IsBrowserLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string name = Lower(Trim(line.substr(0, colon), " \t\r\n"));
  if (name == "origin" || name == "referer" || name.starts_with("sec-fetch-")) return true;
  if (name != "host") return false;
  const std::string host = Lower(Trim(line.substr(colon + 1), " \t"));
  const std::string port = ":" + std::to_string(kPort);
  return host != "localhost" && host != "127.0.0.1" && host != "localhost" + port && host != "127.0.0.1" + port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how the bytes arrive: in pieces of 1 to 256.
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  quon::QhttpHeaderReader reader;
  using State = quon::QhttpHeaderReader::State;
  for (std::size_t at = 0; at < bytes.size() && reader.GetState() == State::kMore; at += piece) {
    reader.Feed(bytes.substr(at, piece));
  }
  const auto expected = HeaderLines(bytes);
  if (reader.GetState() == quon::QhttpHeaderReader::State::kComplete) {
    if (!expected || expected->size() != reader.Lines().size()) std::abort();
    if (!std::equal(expected->begin(), expected->end(), reader.Lines().begin())) std::abort();
  } else if (reader.GetState() == quon::QhttpHeaderReader::State::kMore && expected) {
    std::abort();  // the header ended, the reader missed it
  }
  const std::vector<std::string>& lines = reader.Lines();

  const quon::ParsedRequest r = quon::parseQhttpRequest(lines, 1'700'000'000, kPort);
  if (reader.GetState() == quon::QhttpHeaderReader::State::kComplete) {
    const bool browser = std::any_of(lines.begin() + (lines.empty() ? 0 : 1), lines.end(),
                                     [](const std::string& line) { return IsBrowserLine(line); });
    if (browser != r.fromWebPage) std::abort();
  }
  if (r.lineEnd != "\r\n" && r.lineEnd != "\n\r") std::abort();
  if (r.deviceId.empty()) std::abort();
  for (const std::string& line : lines) {
    if (quon::HeldPart(line).size() >= quon::kQhttpLineBufferSize) std::abort();
  }
  for (const std::string* credentials : {&r.serverCredentials, &r.proxyCredentials}) {
    for (const char c : *credentials) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
  }
  const quon::ProxyUser user = quon::Server_proxyCredentials(r.proxyCredentials);
  if (user.name.size() > 100 || user.password.size() > 100) std::abort();

  quon::ServerRequest request;
  quon::ParsedRequest copy = r;
  copy.MoveInto(request);
  request.realm = std::string(bytes);
  const std::string head = quon::formatAnswer(quon::QhttpAnswer::kUnauthorized, request.lineEnd,
                                              quon::ServerContentKind::kNone, request.realm);
  if (head.size() > 64 + quon::kMaxRealmLength) std::abort();
  return 0;
}
