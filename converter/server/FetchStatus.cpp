/*
 * Maps finished transfers to the signed status numbers the answer log shows. Kept and passed-on
 * HTTP codes stay positive, and failures turn negative. curl errors fold into a few named
 * constants. HttpDate formats a time as an HTTP date.
 */
#include "converter/server/FetchStatus.h"

#include <cstdio>
#include <ctime>

namespace quon::fetch {

int HttpStatus(long code, bool hasRetryAfter) {
  switch (code) {
    // 200, 203 and 300 all log as 200, while 207 logs as 206.
    case 200: case 203: case 300: return 200;
    case 201: case 202: case 204: case 205: case 206: return static_cast<int>(code);
    case 207: return 206;
    case 301: case 302: case 303: case 304: case 305: case 307: case 308: return static_cast<int>(code);
    case 501: case 502: case 504: return static_cast<int>(-code);
    case 503: return hasRetryAfter ? -503 : -500;
    case 505: case 506: return -505;
    default: break;
  }
  // Traced cases: 306 gives 200; 403 gives -403; 400 and 420 give -400; 599 gives -500. A 1xx such
  // as 100 reaches the last line and gives -100, and zero or a negative code gives kStatusFailed.
  if (code >= 200 && code < 400) return 200;  // other 2xx and 3xx: no document
  if (code >= 401 && code <= 419) return static_cast<int>(-code);
  if (code >= 400 && code < 500) return -400;
  if (code >= 500 && code < 600) return -500;
  return code > 0 ? static_cast<int>(-code) : kStatusFailed;
}

bool HttpKeepsBody(long code) { return code == 200 || code == 203 || code == 206 || code == 300; }

bool HttpTypeCounts(long code) { return HttpKeepsBody(code) || code == 204; }

int CurlErrorStatus(CURLcode result, bool headersDone) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kStatusNoHost;
    case CURLE_OPERATION_TIMEDOUT: return kStatusTimedOut;
    case CURLE_PARTIAL_FILE:
    // Only here does headersDone matter: after the header a cut transfer is partial, before it a
    // plain failure.
    case CURLE_RECV_ERROR: return headersDone ? kStatusPartial : kStatusFailed;
    default: return kStatusFailed;
  }
}

int FtpStatus(CURLcode result) {
  switch (result) {
    case CURLE_OK: return 200;
    case CURLE_REMOTE_FILE_NOT_FOUND: return -404;
    case CURLE_LOGIN_DENIED: return kStatusUnauthorized;
    case CURLE_REMOTE_ACCESS_DENIED: return -403;
    // ftp passes false, so its transfers never report kStatusPartial.
    default: return CurlErrorStatus(result, false);
  }
}

std::string HttpDate(std::int64_t secondsSince1970) {
  // Fixed English tables rather than strftime keep the text independent of the locale. tm_wday and
  // tm_mon count from 0 at Sunday and January, and tm_year counts from 1900.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  // A time gmtime_r cannot convert yields an empty string.
  if (::gmtime_r(&t, &tm) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace quon::fetch
