/*
 * Builds the header bytes of each answer the server sends and picks which answer a converted
 * request gets. AnswerFor and IsNotModified read the ServerRequest, and formatAnswer turns the
 * chosen QhttpAnswer into text. Most lines end in the record's line end, and some end in the fixed
 * viewer line end.
 */
#include "converter/server/QhttpAnswer.h"

#include <initializer_list>

#include "converter/server/FetchStatus.h"

namespace quon {
namespace {

constexpr std::string_view kViewerLineEnd = "\n\r";
constexpr std::string_view kProxyRealm = "Quon-Publisher";

std::string CleanRealm(std::string_view realm) {
  std::string clean;
  for (const char c : realm) {
    // The cap counts the bytes kept, not the bytes read, so a realm that holds quotes can still
    // yield kMaxRealmLength bytes.
    if (clean.size() == kMaxRealmLength) break;
    if (c != '\r' && c != '\n' && c != '"') clean += c;
  }
  return clean;
}

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const auto part : parts) text.append(part);
  return text;
}

}  // namespace

std::string formatAnswer(QhttpAnswer answer, std::string_view le, ServerContentKind kind, std::string_view realm,
                         std::size_t length) {
  switch (answer) {
    case QhttpAnswer::kDocument:
      return Join({"HTTP/1.1 200 OK", kViewerLineEnd, "Content-Length: ", std::to_string(length), le,
                   "Connection: close", le, "Content-Type: ", AnswerContentType(kind), le, le});
    case QhttpAnswer::kNotModified:
      return Join({"HTTP/1.1 304 NOTMODIFIED", le, le});
    case QhttpAnswer::kUnauthorized: {
      const std::string clean = CleanRealm(realm);
      // A realm that is empty after cleaning gives a 401 with no WWW-Authenticate line.
      if (clean.empty()) return Join({"HTTP/1.1 401 UNAUTHORIZED", kViewerLineEnd, kViewerLineEnd});
      return Join({"HTTP/1.1 401 UNAUTHORIZED", kViewerLineEnd, "WWW-Authenticate: Basic realm=\"", clean, "\"",
                   kViewerLineEnd, kViewerLineEnd});
    }
    case QhttpAnswer::kNotFound:
      return Join({"HTTP/1.1 404 NOTFOUND", le, le});
    case QhttpAnswer::kDisallowed:
      return Join({"HTTP/1.1 408 DISALLOWED", le, le});
    case QhttpAnswer::kProxyAuthenticationFailed:
    case QhttpAnswer::kProxyAuthenticationRequired:
      // Both 407 forms share one header and differ only in the status word; the status line ends
      // in the viewer line end, the challenge line in the record's.
      return Join({"HTTP/1.1 407 PROXY AUTHENTICATION ",
                   answer == QhttpAnswer::kProxyAuthenticationFailed ? "FAILED" : "REQUIRED", kViewerLineEnd,
                   "Proxy-Authenticate: Basic realm=\"", kProxyRealm, "\"", le, le});
  }
  // Reached only for a value outside the listed enumerators; the answer is then empty.
  return {};
}

std::string_view AnswerContentType(ServerContentKind kind) {
  // Kinds without a private type of their own (PDF, none, an image or text
  // that was not converted) go out as unknown.
  const std::string_view type = ContentTypeOf(kind);
  return type.empty() ? ContentTypeOf(ServerContentKind::kNone) : type;
}

bool IsNotModified(const ServerRequest& r) {
  if (r.status == 304 && r.ifModifiedSince > 0) return true;
  // With ifModifiedSince at 0 neither case holds, since lastModified would have to be above 0 and
  // below 0 at once; lastModified 500 against a date of 600 with status 200 counts as current.
  return r.status == 200 && r.lastModified > 0 && r.lastModified < r.ifModifiedSince;
}

QhttpAnswer AnswerFor(const ServerRequest& r) {
  // Any positive status with output counts as a document, not only 200.
  if (r.status > 0 && !r.output.empty()) return QhttpAnswer::kDocument;
  if (r.status == fetch::kStatusUnauthorized) return QhttpAnswer::kUnauthorized;
  return QhttpAnswer::kNotFound;
}

}  // namespace quon
