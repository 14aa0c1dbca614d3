#pragma once
// The status numbers a finished fetch gets, as the answer log shows them:
// the old HTTP library's numbers, so only the sign, 304 and
// kStatusUnauthorized change what the client receives.

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace quon::fetch {

inline constexpr int kStatusFailed = -1;
// The origin (or an ftp server) refused the login: the client is asked for
// one, with the realm the origin named.
inline constexpr int kStatusUnauthorized = -401;
// The proxy refused our credentials: never shown to the client as a login.
inline constexpr int kStatusProxyRefused = -407;
inline constexpr int kStatusPartial = -902;
inline constexpr int kStatusTimedOut = -905;
inline constexpr int kStatusNoHost = -906;

// The status of a complete http response that is not followed.
int HttpStatus(long code, bool hasRetryAfter);

// Whether a final response of this code carries a document (the rest go to
// a discarding sink).
bool HttpKeepsBody(long code);

// Whether a response of this code names its type for the kind (else the
// type is "www/unknown").
bool HttpTypeCounts(long code);

// The status of a transfer that curl ended with an error. headersDone: the
// response header had arrived.
int CurlErrorStatus(CURLcode result, bool headersDone);

// The status of an ftp transfer.
int FtpStatus(CURLcode result);

// "%a, %d %b %Y %H:%M:%S GMT" in English whatever the locale, e.g.
// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::int64_t secondsSince1970);

}  // namespace quon::fetch
