/*
 * Reads an http response header one curl line at a time, keeping the status code and the
 * Content-Type, WWW-Authenticate, Location and Retry-After fields, and takes a basic realm out of
 * the kept challenges. Feed wipes everything at each status line, so only the last block counts.
 * RealmFromChallenges splits a challenge with NextField, a parameter-list tokenizer.
 */
#include "converter/server/FetchHeaders.h"

#include <algorithm>
#include <cstddef>

#include "platform/text/AsciiCase.h"

namespace quon::fetch {
namespace {

constexpr std::size_t kMaxRealm = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The value of "Name:" when the line is that field.
bool FieldValue(std::string_view line, std::string_view name, std::string_view& value) {
  // The colon must follow the name directly, so "Content-Typex:" or "Location :" do not match; the
  // size test keeps line[name.size()] in range.
  if (line.size() <= name.size() || line[name.size()] != ':' || !StartsWithNoCase(line, name)) return false;
  value = Trim(line.substr(name.size() + 1));
  return true;
}

// The next field of a parameter list, by the old library's rules: blanks and
// , ; = separate; "..." and <...> give their inside (a backslash keeps the
// next character from ending it, and stays); (...) comments are skipped.
bool NextField(std::string_view& s, std::string& field) {
  for (;;) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == ',' || s.front() == ';' || s.front() == '=')) {
      s.remove_prefix(1);
    }
    if (s.empty()) return false;
    const char open = s.front();
    if (open == '"' || open == '<' || open == '(') {
      const char close = open == '"' ? '"' : open == '<' ? '>' : ')';
      std::size_t i = 1;
      while (i < s.size() && s[i] != close) i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1;
      const std::string_view inside = s.substr(1, std::min(i, s.size()) - 1);
      s.remove_prefix(std::min(i + 1, s.size()));
      if (open == '(') continue;
      field.assign(inside);
      return true;
    }
    // Leading separators were removed and s is not empty, so the token has at least one byte and
    // the loop always moves on.
    std::size_t i = 0;
    while (i < s.size() && !IsBlank(s[i]) && s[i] != ',' && s[i] != ';' && s[i] != '=') ++i;
    field.assign(s.substr(0, i));
    s.remove_prefix(i);
    return true;
  }
}

}  // namespace

bool HeaderCollector::Feed(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    *this = HeaderCollector{};
    const std::size_t blank = line.find(' ');
    long code = 0;
    // "HTTP/1.1 200 OK" gives 200; digits stop once code reaches 1000, so "99999" gives 9999. With
    // no digits, code stays 0 and the status becomes -1.
    for (std::size_t i = blank == std::string_view::npos ? line.size() : blank + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9' && code < 1000; ++i) {
      code = code * 10 + (line[i] - '0');
    }
    status_ = code > 0 ? code : -1;
    return false;
  }
  const std::string_view content = Trim(line);
  // A 1xx block returns false, so curl's next block is awaited; an unreadable status (-1) counts
  // as final.
  if (content.empty()) return status_ >= 200 || status_ < 0;
  std::string_view value;
  if (FieldValue(content, "Content-Type", value)) {
    contentTypeValue_.assign(value);
    const std::size_t end = std::min(value.find(';'), value.size());
    type_.assign(Trim(value.substr(0, end)));
    std::transform(type_.begin(), type_.end(), type_.begin(), LowerAscii);
  } else if (FieldValue(content, "WWW-Authenticate", value)) {
    challenges_.emplace_back(value);
  } else if (FieldValue(content, "Location", value)) {
    location_.assign(value);
  } else if (FieldValue(content, "Retry-After", value)) {
    hasRetryAfter_ = true;
  }
  return false;
}

std::string RealmFromChallenges(const std::vector<std::string>& challenges) {
  for (const std::string& challenge : challenges) {
    if (!StartsWithNoCase(challenge, "basic")) continue;
    std::string_view rest(challenge);
    while (!rest.empty() && !IsBlank(rest.front())) rest.remove_prefix(1);  // the scheme
    std::string name, value;
    // Only the first basic challenge decides: a later one is never tried.
    if (!NextField(rest, name) || !EqualsNoCase(name, "realm")) return {};
    if (!NextField(rest, value)) return {};
    std::string realm;
    for (const char c : value) {
      if (c == '\r' || c == '\n' || c == '"') continue;
      if (realm.size() == kMaxRealm) break;
      realm += c;
    }
    return realm;
  }
  return {};
}

}  // namespace quon::fetch
