/*
 * Converts document text from its declared or detected charset into Windows-1252 bytes. A label
 * from a Content-Type header or a meta tag is normalised and classified as pass-through, UTF-8, or
 * a charset iconv can open. Text in other charsets first goes through IconvTranscoder to UTF-8.
 * All UTF-8 then passes through Utf8ToWindows1252Stream, which maps each code point through
 * PageCodePointToWindows1252. Both stream classes keep an incomplete trailing sequence between
 * Convert calls, and Finish must be called once at the end to turn a leftover into '?'.
 */
#include "converter/web/CharsetEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/text/AsciiCase.h"
#include "platform/text/Utf8.h"
#include "platform/text/Windows1252.h"

namespace quon::html {
namespace {

// Only the ends are trimmed of whitespace and quotes before lower-casing, so " \"UTF-8\" " gives
// "utf-8" while an inner space stays.
std::string NormaliseLabel(std::string_view label) {
  auto junk = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\''; };
  while (!label.empty() && junk(label.front())) label.remove_prefix(1);
  while (!label.empty() && junk(label.back())) label.remove_suffix(1);
  return ToLowerAscii(label);
}

// How many bytes after the lead are valid continuation bytes (stops early).
std::size_t ValidPrefix(const unsigned char* s, std::size_t available) {
  // Starts at 1 because s[0] is the lead. The result equals available only when every following
  // byte is a continuation byte; for example, E2 82 with available 2 gives 2.
  std::size_t k = 1;
  while (k < available && (s[k] & 0xC0) == 0x80) ++k;
  return k;
}

void Put(std::string& out, char32_t cp) {
  // Code points that the page mapping returns as negative are dropped and produce no output byte.
  const int b = PageCodePointToWindows1252(cp);
  if (b >= 0) out += static_cast<char>(b);
}

}  // namespace

int PageCodePointToWindows1252(char32_t cp) {
  // Spaces in the 0x2002..0x200A range become a plain space. Zero-width code points and 0xFEFF map
  // to -1 so they vanish. Anything else Windows-1252 lacks becomes '?'.
  if (cp >= 0x2002 && cp <= 0x200A) return ' ';
  if ((cp >= 0x200B && cp <= 0x200F) || cp == 0xFEFF) return -1;
  const int b = CodePointToWindows1252(cp);
  return b >= 0 ? b : '?';
}

// Feeds bytes one at a time to a sequence held over from the last write until it reaches the
// length its lead byte asks for. For example, E2 82 held and AC arriving decodes the three bytes
// together.
void Utf8ToWindows1252Stream::Convert(std::string_view bytes, std::string& out) {
  std::size_t i = 0;
  // Complete a sequence the previous write cut.
  while (pendingLength_ > 0 && i < bytes.size()) {
    const std::size_t need = Utf8SequenceLength(pending_[0]);
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The byte that broke the sequence is not consumed here; ConvertFrom reads it again as a fresh
    // start.
    if ((b & 0xC0) != 0x80) {
      // The sequence broke off: its bytes are invalid, one '?' each.
      out.append(pendingLength_, '?');
      pendingLength_ = 0;
      break;
    }
    if (pendingLength_ >= sizeof pending_) break;  // cannot happen: need <= 4
    pending_[pendingLength_++] = b;
    ++i;
    if (pendingLength_ == need) {
      char32_t cp;
      if (DecodeUtf8Sequence(pending_, need, cp)) {
        Put(out, cp);
      } else {
        out.append(need, '?');
      }
      pendingLength_ = 0;
    }
  }
  // Resumes at i, which is after any bytes used to complete the held sequence, or 0 if nothing was
  // held.
  ConvertFrom(bytes, i, out);
}

void Utf8ToWindows1252Stream::ConvertFrom(std::string_view bytes, std::size_t& i, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A lead byte for which Utf8SequenceLength gives 0 produces one '?' and is skipped.
    const std::size_t len = Utf8SequenceLength(b);
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    // Only the last sequence of a write can run short. It is held only if all its bytes so far are
    // continuations; otherwise its lead yields '?' and the rest are rescanned.
    if (i + len > n) {
      // Possibly cut by the write boundary: keep it when it is valid so far.
      if (ValidPrefix(s + i, n - i) == n - i) {
        pendingLength_ = n - i;
        for (std::size_t k = 0; k < pendingLength_; ++k) pending_[k] = s[i + k];
        i = n;
        return;
      }
      out += '?';
      ++i;
      continue;
    }
    char32_t cp;
    // On a failed decode only the lead is skipped, so the bytes after it are tried again as new
    // sequences.
    if (DecodeUtf8Sequence(s + i, len, cp)) {
      Put(out, cp);
      i += len;
    } else {
      out += '?';
      ++i;
    }
  }
}

// A sequence still held when the input ends gives one '?' per byte.
void Utf8ToWindows1252Stream::Finish(std::string& out) {
  if (pendingLength_ > 0) out.append(pendingLength_, '?');
  pendingLength_ = 0;
}

std::string Utf8TextToWindows1252(std::string_view utf8) {
  Utf8ToWindows1252Stream s;
  std::string out;
  out.reserve(utf8.size());
  s.Convert(utf8, out);
  s.Finish(out);
  return out;
}

// Empty and Latin-1-like labels stay pass-through. A "utf-16" label from a meta tag is treated as
// UTF-8, but from elsewhere it is transcoded as UTF-16LE.
CharsetChoice ClassifyCharset(std::string_view label, bool fromMetaTag) {
  const std::string l = NormaliseLabel(label);
  CharsetChoice c;
  if (l.empty() || l == "windows-1252" || l == "cp1252" || l == "iso-8859-1" || l == "latin1" ||
      l == "l1" || l == "us-ascii" || l == "ascii") {
    return c;
  }
  if (l == "utf-8" || l == "utf8") {
    c.mode = CharsetMode::kUtf8;
    return c;
  }
  if (l == "utf-16" || l == "utf16") {
    if (fromMetaTag) {
      c.mode = CharsetMode::kUtf8;
    } else {
      c.mode = CharsetMode::kTranscoded;
      c.iconvName = "UTF-16LE";
    }
    return c;
  }
  // The open is only a probe that iconv knows the label. A label it rejects falls back to
  // pass-through instead of failing.
  iconv_t cd = iconv_open("UTF-8", l.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return c;  // unknown: pass through
  iconv_close(cd);
  c.mode = CharsetMode::kTranscoded;
  c.iconvName = l;
  return c;
}

namespace {

// Reads the value of an attribute inside a tag's text (already lower-cased),
// walking name[=value] pairs so that text inside other values never matches.
std::string AttributeValue(std::string_view tag, std::string_view name) {
  // '/' counts as a separator, so "charset=utf-8/" still yields "utf-8".
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; };
  std::size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && space(tag[i])) ++i;
    const std::size_t nameStart = i;
    while (i < tag.size() && !space(tag[i]) && tag[i] != '=') ++i;
    const std::string_view attribute = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && space(tag[i]) && tag[i] != '/') ++i;
    std::string_view value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && space(tag[i]) && tag[i] != '/') ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char q = tag[i++];
        const std::size_t end = std::min(tag.find(q, i), tag.size());
        value = tag.substr(i, end - i);
        i = end + 1;
      } else {
        const std::size_t start = i;
        while (i < tag.size() && !space(tag[i])) ++i;
        value = tag.substr(start, i - start);
      }
    }
    if (attribute == name) return std::string(value);
    // When no name was read, one byte is skipped so the loop always advances.
    if (attribute.empty() && i < tag.size()) ++i;  // a stray byte
  }
  return {};
}

}  // namespace

// Returns the first "charset" that is followed by '='. For example, "x-charset-info;
// charset=utf-8" skips the first match and returns "utf-8".
std::string CharsetFromContentType(std::string_view contentType) {
  const std::string lower = ToLowerAscii(contentType);
  std::size_t pos = lower.find("charset");
  while (pos != std::string::npos) {
    std::size_t i = pos + 7;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
    if (i < lower.size() && lower[i] == '=') {
      ++i;
      while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
      std::size_t end = i;
      // A quoted value runs to the matching quote, or to the end if the quote is unclosed.
      if (end < lower.size() && (lower[end] == '"' || lower[end] == '\'')) {
        const char q = lower[end];
        const std::size_t close = lower.find(q, end + 1);
        return NormaliseLabel(lower.substr(end + 1, close == std::string::npos ? std::string::npos : close - end - 1));
      }
      while (end < lower.size() && lower[end] != ';' && lower[end] != ' ' && lower[end] != '"' &&
             lower[end] != '\'' && lower[end] != ',') {
        ++end;
      }
      return NormaliseLabel(lower.substr(i, end - i));
    }
    pos = lower.find("charset", pos + 7);
  }
  return {};
}

// Comments are skipped whole. An unterminated comment or meta tag ends the scan with an empty
// result.
std::string PrescanMetaCharset(std::string_view head) {
  const std::string lower = ToLowerAscii(head);
  std::size_t i = 0;
  while (i < lower.size()) {
    if (lower.compare(i, 4, "<!--") == 0) {
      const std::size_t end = lower.find("-->", i + 4);
      if (end == std::string::npos) return {};
      i = end + 3;
      continue;
    }
    // Requires whitespace or '/' after "<meta", so "<metadata" does not match.
    if (lower.compare(i, 5, "<meta") == 0 && i + 5 < lower.size() &&
        (lower[i + 5] == ' ' || lower[i + 5] == '\t' || lower[i + 5] == '\n' || lower[i + 5] == '\r' ||
         lower[i + 5] == '/')) {
      const std::size_t end = lower.find('>', i);
      if (end == std::string::npos) return {};
      const std::string_view tag = std::string_view(lower).substr(i + 5, end - i - 5);
      std::string cs = AttributeValue(tag, "charset");
      if (!cs.empty()) return NormaliseLabel(cs);
      // An http-equiv Content-Type meta is only consulted when the same tag has no charset
      // attribute.
      if (NormaliseLabel(AttributeValue(tag, "http-equiv")) == "content-type") {
        cs = CharsetFromContentType(AttributeValue(tag, "content"));
        if (!cs.empty()) return cs;
      }
      i = end + 1;
      continue;
    }
    ++i;
  }
  return {};
}

// A byte-order mark overrides the label and is stripped before conversion.
std::string TextToWindows1252(std::string_view bytes, std::string_view label) {
  CharsetChoice choice;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    choice.mode = CharsetMode::kUtf8;
  } else if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    choice = {CharsetMode::kTranscoded, "UTF-16LE"};
  } else if (bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
    choice = {CharsetMode::kTranscoded, "UTF-16BE"};
  } else {
    choice = ClassifyCharset(label, false);
  }
  if (choice.mode == CharsetMode::kPassThrough) return std::string(bytes);
  if (choice.mode == CharsetMode::kUtf8) return Utf8TextToWindows1252(bytes);
  // Transcoded text goes to UTF-8 first and then through the same UTF-8 path.
  IconvTranscoder t(choice.iconvName);
  std::string utf8;
  t.Convert(bytes, utf8);
  t.Finish(utf8);
  return Utf8TextToWindows1252(utf8);
}

// handle_ stays null when iconv cannot open the charset; Convert then copies bytes through
// unchanged.
IconvTranscoder::IconvTranscoder(const std::string& fromCharset) {
  iconv_t cd = iconv_open("UTF-8", fromCharset.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) handle_ = cd;
}

IconvTranscoder::~IconvTranscoder() {
  if (handle_ != nullptr) iconv_close(static_cast<iconv_t>(handle_));
}

void IconvTranscoder::Convert(std::string_view bytes, std::string& out) {
  if (handle_ == nullptr) {
    out.append(bytes);
    return;
  }
  // Bytes held over from the previous write are prepended so a sequence split across writes can
  // decode.
  std::string input = std::move(tail_);
  tail_.clear();
  input.append(bytes);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = iconv(static_cast<iconv_t>(handle_), &in, &inLeft, &o, &outLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    // E2BIG only means the 4096-byte buffer filled. Its output is already appended, so the loop
    // calls iconv again.
    if (errno == E2BIG) continue;
    // An invalid input byte becomes '?' and conversion restarts one byte later.
    if (errno == EILSEQ) {
      out += '?';
      ++in;
      --inLeft;
      continue;
    }
    // EINVAL: an incomplete sequence at the end; keep it for the next write.
    tail_.assign(in, inLeft);
    break;
  }
}

void IconvTranscoder::Finish(std::string& out) {
  if (handle_ == nullptr) return;
  // A held incomplete sequence at the end counts as one '?', however long it is.
  if (!tail_.empty()) out += '?';
  tail_.clear();
  char buffer[64];
  char* o = buffer;
  std::size_t outLeft = sizeof buffer;
  // Null input asks iconv to emit any bytes needed to end its shift state.
  iconv(static_cast<iconv_t>(handle_), nullptr, nullptr, &o, &outLeft);
  out.append(buffer, static_cast<std::size_t>(o - buffer));
}

}  // namespace quon::html
