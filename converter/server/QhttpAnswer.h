#pragma once
// The server's answers in their exact bytes. Most lines end in the record's
// line end ("\n\r" for a viewer that sent its User-Agent line, else "\r\n");
// the 200 status line and the 401 answer always end theirs in "\n\r", which
// query-form clients may rely on.

#include <cstddef>
#include <string>
#include <string_view>

#include "converter/server/ServerContentKind.h"
#include "converter/server/ServerRequest.h"

namespace quon {

enum class QhttpAnswer {
  kDocument,                     // 200 with the private content type
  kNotModified,                  // 304: the viewer's copy is current
  kUnauthorized,                 // 401: the origin server wants credentials
  kNotFound,                     // 404: nothing delivered
  kDisallowed,                   // 408: refused
  kProxyAuthenticationFailed,    // 407 without credentials
  kProxyAuthenticationRequired,  // 407 with wrong ones
};

// Longest realm an answer carries; CR, LF and '"' are left out of it.
inline constexpr std::size_t kMaxRealmLength = 256;

// The header of an answer; for a document the `length` body bytes follow.
// `realm` only counts for 401 (none: the answer without a challenge).
std::string formatAnswer(QhttpAnswer answer, std::string_view lineEnd, ServerContentKind kind = ServerContentKind::kNone,
                         std::string_view realm = {}, std::size_t length = 0);

// The private content type a document of that kind is answered with.
std::string_view AnswerContentType(ServerContentKind kind);

// The viewer's copy is current: the origin said 304 to a viewer that gave a
// date, or the document is older than the viewer's copy.
bool IsNotModified(const ServerRequest& request);

// After conversion: the document when something was delivered, else 401 for
// an origin that wants credentials, else 404.
QhttpAnswer AnswerFor(const ServerRequest& request);

}  // namespace quon
