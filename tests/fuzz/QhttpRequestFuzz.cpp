// The server's request side on arbitrary bytes: the line splitter, the
// parser with its query form and URL stages, the credentials decoder and the
// answer it would give. Nothing may read out of bounds, and what comes out
// must keep its invariants.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/server/QhttpAnswer.h"
#include "converter/server/QhttpRequest.h"
#include "converter/server/ServerSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quon::QhttpLineSplitter splitter;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < size; ++i) {
    if (!splitter.push(static_cast<char>(data[i]))) continue;
    if (splitter.line().size() >= quon::kQhttpLineBufferSize) std::abort();
    if (splitter.line().empty()) break;
    lines.push_back(splitter.line());
  }
  const quon::ParsedRequest r = quon::parseQhttpRequest(lines, 1'700'000'000, quon::kServerPort);
  if (r.lineEnd != "\r\n" && r.lineEnd != "\n\r") std::abort();
  if (r.deviceId.empty()) std::abort();
  for (const std::string* credentials : {&r.serverCredentials, &r.proxyCredentials}) {
    for (const char c : *credentials) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
  }
  const quon::ProxyUser user = quon::Server_proxyCredentials(r.proxyCredentials);
  if (user.name.size() > 100 || user.password.size() > 100) std::abort();

  quon::ServerRequest request;
  quon::ParsedRequest copy = r;
  copy.moveInto(request);
  request.realm = std::string(reinterpret_cast<const char*>(data), size);
  const std::string head = quon::formatAnswer(quon::QhttpAnswer::kUnauthorized, request.lineEnd,
                                              quon::ServerContentKind::kNone, request.realm);
  if (head.size() > 64 + quon::kMaxRealmLength) std::abort();
  return 0;
}
