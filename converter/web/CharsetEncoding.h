#pragma once
// Page text to the handheld's Windows-1252. The page tokenizer decodes a page
// from its declared charset and hands the structured stream Windows-1252
// only; these are the pieces it uses, also used for plain-text answers.

#include <cstddef>
#include <string>
#include <string_view>

namespace quon::html {

// Windows-1252 byte of a code point in page text: what 1252 has as itself
// (quon::CodePointToWindows1252), U+2002..U+200A to a blank; returns -1 for
// characters that are dropped (U+200B..U+200F, U+FEFF) and '?' for
// everything else (U+0080..U+009F included).
int PageCodePointToWindows1252(char32_t cp);

// UTF-8 to Windows-1252 over a stream of writes: a sequence cut by a write
// boundary is completed by the next write. Each invalid byte gives one '?'.
class Utf8ToWindows1252Stream {
 public:
  // Converts bytes and appends to out; an incomplete tail is kept.
  void Convert(std::string_view bytes, std::string& out);
  // Emits '?' for a kept incomplete tail.
  void Finish(std::string& out);

 private:
  void ConvertFrom(std::string_view bytes, std::size_t& i, std::string& out);
  unsigned char pending_[4] = {};
  std::size_t pendingLength_ = 0;
};

// Converts a whole UTF-8 text to Windows-1252.
std::string Utf8TextToWindows1252(std::string_view utf8);

// How the tokenizer treats the page's bytes.
enum class CharsetMode {
  kPassThrough,  // Windows-1252 / Latin-1 / ASCII / unknown: bytes unchanged
  kUtf8,         // UTF-8: text converted to Windows-1252
  kTranscoded,   // another charset glibc knows: converted to UTF-8 first
};

struct CharsetChoice {
  CharsetMode mode = CharsetMode::kPassThrough;
  std::string iconvName;  // for kTranscoded
};

// Classifies a charset label (case-insensitive, trimmed of blanks and
// quotes). "utf-16" means UTF-16LE from a header, UTF-8 from a meta tag (a
// page that could be read as ASCII to find its meta tag is not UTF-16).
CharsetChoice ClassifyCharset(std::string_view label, bool fromMetaTag);

// The charset named by a <meta charset> or http-equiv Content-Type tag in
// the first bytes of a page (comments skipped); empty when none.
std::string PrescanMetaCharset(std::string_view head);

// The charset parameter of a Content-Type value; empty when none.
std::string CharsetFromContentType(std::string_view contentType);

// A glibc iconv conversion to UTF-8 over a stream of writes (one per page).
// An invalid byte gives '?' and is skipped; a sequence cut by a write is
// completed by the next one ('?' when the page ends inside it). No
// //TRANSLIT or //IGNORE: their output depends on the locale.
class IconvTranscoder {
 public:
  explicit IconvTranscoder(const std::string& fromCharset);
  ~IconvTranscoder();
  IconvTranscoder(const IconvTranscoder&) = delete;
  IconvTranscoder& operator=(const IconvTranscoder&) = delete;
  bool Valid() const { return handle_ != nullptr; }
  void Convert(std::string_view bytes, std::string& out);
  void Finish(std::string& out);

 private:
  void* handle_ = nullptr;
  std::string tail_;
};

// Converts a whole text (plain-text answers) from its charset label to
// Windows-1252: a BOM decides first, then the label; without either the
// bytes are kept as they are.
std::string TextToWindows1252(std::string_view bytes, std::string_view label);

}  // namespace quon::html
