#pragma once
// What the fetch engine keeps of an http response header: the fields the
// after-filter and the redirect policy read. Fed one header line at a time
// (curl's header callback); a status line starts over, so the header of an
// interim 1xx answer is forgotten.

#include <string>
#include <string_view>
#include <vector>

namespace quon::fetch {

class HeaderCollector {
 public:
  // One line as curl hands it, line end included. True when the line ends a
  // header block whose status is final (not 1xx).
  bool Feed(std::string_view line);

  long Status() const { return status_; }
  // The Content-Type value as sent, and its first field lower-cased without
  // parameters ("" when there was none).
  const std::string& ContentTypeValue() const { return contentTypeValue_; }
  const std::string& Type() const { return type_; }
  // Every WWW-Authenticate value, in order (Proxy-Authenticate is not one).
  const std::vector<std::string>& Challenges() const { return challenges_; }
  // The Location value as sent; empty when none.
  const std::string& Location() const { return location_; }
  bool HasRetryAfter() const { return hasRetryAfter_; }

 private:
  long status_ = 0;
  std::string contentTypeValue_;
  std::string type_;
  std::vector<std::string> challenges_;
  std::string location_;
  bool hasRetryAfter_ = false;
};

// The realm of the first challenge whose scheme begins with "basic"
// (any case), when its first field is "realm": at most 256 characters, with
// CR, LF and '"' left out so it fits the quoted answer line. Empty when none.
std::string RealmFromChallenges(const std::vector<std::string>& challenges);

}  // namespace quon::fetch
