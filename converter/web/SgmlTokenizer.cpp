#include "converter/web/SgmlTokenizer.h"

#include <algorithm>
#include <climits>

#include "converter/web/HtmlDtd.h"
#include "platform/text/Utf8.h"
#include "platform/text/Windows1252.h"

namespace quon::html {
namespace {

// ASCII-only classes on unsigned bytes: the page's bytes >= 0x80 are never
// letters, whatever the locale.
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(unsigned char c) { return IsAlpha(c) || IsDigit(c); }
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAttributeNameChar(unsigned char c) { return IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == ':'; }

// Attribute text the reader sees among the page's words (an image's stand-in,
// a frame's label, a field's or a button's words), where a line end is a
// blank between two words as in the text itself.
bool LineEndIsBlank(int element, int attribute) {
  return (element == kElemImg && attribute == kImgAlt) || (element == kElemFrame && attribute == kFrameName) ||
         (element == kElemInput && attribute == kInputValue);
}
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
int HexDigit(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::size_t kMaxNameLength = 32;
// A text run longer than this is handed on in pieces of this size, so a page
// without markup is never held whole; the pieces depend only on the page.
constexpr std::size_t kMaxHeldRun = 8192;
constexpr std::uint32_t kNumberLimit = 0x110000;  // saturates here: above any code point

struct TextStops {
  bool stop[256] = {};
  constexpr TextStops() {
    stop[static_cast<unsigned char>('<')] = true;
    stop[static_cast<unsigned char>('&')] = true;
    stop[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr TextStops kTextStops;

}  // namespace

void SgmlTokenizer::emitBlock(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
    sink_.put_block(bytes.data(), static_cast<int>(piece));
    bytes.remove_prefix(piece);
  }
}

void SgmlTokenizer::emitText(bool runEnds) {
  if (utf8_) {
    converted_.clear();
    encoder_.convert(text_, converted_);
    // Where a long run is handed on in pieces, a UTF-8 sequence cut there is
    // completed by the next piece.
    if (runEnds) encoder_.finish(converted_);
    emitBlock(converted_);
  } else {
    emitBlock(text_);
  }
  text_.clear();
}

void SgmlTokenizer::flushText() { emitText(true); }

void SgmlTokenizer::flushRaw() { flushText(); }

void SgmlTokenizer::startEntity(RefTarget target, State returnState) {
  refTarget_ = target;
  refReturn_ = returnState;
  refName_.clear();
  refNumber_ = 0;
  refHex_ = false;
  state_ = State::kEntityStart;
}

void SgmlTokenizer::appendLiteral(std::string_view literal) {
  if (refTarget_ == RefTarget::kText) {
    emitBlock(literal);  // a run of its own
  } else {
    value_.append(literal);
  }
}

void SgmlTokenizer::emitCodePoint(char32_t cp) {
  if (refTarget_ == RefTarget::kText) {
    const int b = PageCodePointToWindows1252(cp);
    if (b >= 0) sink_.put_character(static_cast<char>(b));
    return;
  }
  if (utf8_) {
    AppendUtf8(value_, cp);
  } else {
    const int b = PageCodePointToWindows1252(cp);
    if (b >= 0) value_ += static_cast<char>(b);
  }
}

void SgmlTokenizer::endNamedEntity(bool semicolon, int next) {
  int index = FindEntity(refName_);
  if (index < 0 && refName_ == "shy") index = kEntShy;
  state_ = refReturn_;
  // Without its ";" a name is a reference only when it is one of the ISO
  // 8859-1 names, and in an attribute value only when no "=", letter or
  // digit follows: "?q=x&lang=en" and "&copy=2" in an address stay as written.
  const bool asWritten =
      !semicolon && (index < 0 || (refTarget_ == RefTarget::kValue && next >= 0 &&
                                   (next == '=' || IsAlnum(static_cast<unsigned char>(next)))));
  if (asWritten) {
    appendLiteral(std::string(1, '&').append(refName_));
    return;
  }
  if (index >= 0) {
    if (refTarget_ == RefTarget::kText) {
      sink_.put_entity(index);
    } else {
      emitCodePoint(index == kEntNbsp ? U' ' : static_cast<char32_t>(EntityByte(index)));
    }
    return;
  }
  if (const char32_t cp = FindExtendedEntity(refName_); cp != 0) {
    emitCodePoint(cp);
    return;
  }
  std::string literal(1, '&');
  literal += refName_;
  if (semicolon) literal += ';';
  appendLiteral(literal);
}

void SgmlTokenizer::endNumericEntity(bool /*semicolon*/) {
  state_ = refReturn_;
  const std::uint32_t v = refNumber_;
  if (v == 0) return;
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    emitCodePoint(U'?');
    return;
  }
  if (v <= 0xFF) {
    // 128..159 are the Windows-1252 characters, as browsers read them.
    const auto byte = static_cast<unsigned char>(v);
    if (refTarget_ == RefTarget::kText) {
      sink_.put_character(static_cast<char>(byte));
    } else if (utf8_) {
      AppendUtf8(value_, Windows1252ToCodePoint(byte));
    } else {
      value_ += static_cast<char>(byte);
    }
    return;
  }
  emitCodePoint(static_cast<char32_t>(v));
}

void SgmlTokenizer::beginTag() {
  tagName_.clear();
  element_ = -1;
  endTag_ = false;
  present_.fill(false);
  hasValue_.fill(false);
}

void SgmlTokenizer::endAttributeName() {
  attribute_ = element_ >= 0 ? FindAttribute(element_, attributeName_) : -1;
  if (attribute_ >= 0) {
    present_[attribute_] = true;
    hasValue_[attribute_] = false;  // a later duplicate replaces an earlier one
  }
}

void SgmlTokenizer::setAttributeValue() {
  if (attribute_ < 0) return;
  hasValue_[attribute_] = true;
  if (utf8_ && !IsIdentifierAttribute(element_, attribute_)) {
    values_[attribute_] = Utf8TextToWindows1252(value_);
  } else {
    values_[attribute_].swap(value_);
  }
  value_.clear();
}

void SgmlTokenizer::emitStartTag() {
  if (element_ < 0) {  // announced when its name ended
    state_ = State::kText;
    return;
  }
  const char* values[kMaxAttributes] = {};
  bool present[kMaxAttributes] = {};
  for (int i = 0; i < kMaxAttributes; ++i) {
    present[i] = present_[i];
    if (present_[i] && hasValue_[i]) values[i] = values_[i].c_str();
  }
  const int element = element_;
  sink_.start_element(element, present, values);
  // A line end is white space like any other, except the one that opens a
  // PRE block.
  dropLineEnd_ = element == kElemPre ? LineEndDrop::kAny : LineEndDrop::kNone;
  if (element == kElemScript || element == kElemStyle) {
    rawElement_ = element;
    rawEnd_ = element == kElemScript ? "</script" : "</style";
    rawMatched_ = 0;
    state_ = State::kRawText;
  } else {
    state_ = State::kText;
  }
}

void SgmlTokenizer::emitEndTag() {
  if (element_ >= 0) {
    sink_.end_element(element_);
  } else {
    sink_.unparsed_end_element(tagName_.data(), static_cast<int>(tagName_.size()));
  }
}

void SgmlTokenizer::write(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    switch (state_) {
      case State::kText: {
        if (dropLineEnd_ != LineEndDrop::kNone) {
          const bool afterCr = dropLineEnd_ == LineEndDrop::kLineFeedOfCrLf;
          dropLineEnd_ = LineEndDrop::kNone;
          if (c == '\n') {
            ++i;
            break;
          }
          if (c == '\r' && !afterCr) {
            dropLineEnd_ = LineEndDrop::kLineFeedOfCrLf;
            ++i;
            break;
          }
        }
        if (text_.size() >= kMaxHeldRun) emitText(false);
        const std::size_t start = i;
        const std::size_t end = i + std::min(n - i, kMaxHeldRun - text_.size());
        while (i < end && !kTextStops.stop[p[i]]) ++i;
        text_.append(reinterpret_cast<const char*>(p + start), i - start);
        if (i == end) break;
        const unsigned char stop = p[i++];
        if (stop == '<') {
          flushText();
          lineFeedBeforeTag_ = false;
          state_ = State::kLessThan;
        } else if (stop == '&') {
          flushText();
          startEntity(RefTarget::kText, State::kText);
        } else {
          state_ = State::kLineEnd;
        }
        break;
      }
      case State::kLineEnd:
        if (c == '<') {
          flushText();
          lineFeedBeforeTag_ = true;
          state_ = State::kLessThan;
          ++i;
        } else {
          text_ += '\n';
          state_ = State::kText;
        }
        break;
      case State::kLessThan:
        if (c == '/') {
          // An LF just before an end tag follows the tag, so it never
          // trails inside the element (a link, a paragraph).
          beginTag();
          endTag_ = true;
          state_ = State::kEndTagName;
          ++i;
          break;
        }
        if (lineFeedBeforeTag_) {
          lineFeedBeforeTag_ = false;
          sink_.put_character('\n');
        }
        if (IsAlpha(c)) {
          beginTag();
          tagName_ += static_cast<char>(c);
          state_ = State::kTagName;
          ++i;
        } else if (c == '!') {
          commentDashes_ = 0;
          state_ = State::kDeclarationStart;
          ++i;
        } else if (c == '?') {
          beginTag();
          sink_.unparsed_begin_element("?", 1);
          state_ = State::kSwallowTag;
          quote_ = 0;
          ++i;
        } else {
          // A "<" that opens no markup is text.
          text_.push_back('<');  // empty here: the run before "<" was flushed
          state_ = State::kText;
        }
        break;
      case State::kTagName:
        if (IsAlnum(c)) {
          if (tagName_.size() <= kMaxNameLength) tagName_ += static_cast<char>(c);
          ++i;
          break;
        }
        element_ = FindElement(tagName_);
        // An unknown element's attributes are read like any other's and
        // dropped, so a quote inside an unquoted value opens nothing.
        if (element_ < 0) sink_.unparsed_begin_element(tagName_.data(), static_cast<int>(tagName_.size()));
        state_ = State::kBeforeAttribute;
        break;
      case State::kBeforeAttribute:
        if (c == '>') {
          ++i;
          emitStartTag();
        } else if (IsAttributeNameChar(c)) {
          attributeName_.assign(1, static_cast<char>(c));
          state_ = State::kAttributeName;
          ++i;
        } else {
          ++i;  // white space, a "/" before ">", stray bytes
        }
        break;
      case State::kAttributeName:
        if (IsAttributeNameChar(c)) {
          if (attributeName_.size() <= kMaxNameLength) attributeName_ += static_cast<char>(c);
          ++i;
        } else {
          endAttributeName();
          state_ = State::kAfterAttributeName;
        }
        break;
      case State::kAfterAttributeName:
        if (IsSpace(c)) {
          ++i;
        } else if (c == '=') {
          state_ = State::kBeforeValue;
          ++i;
        } else {
          state_ = State::kBeforeAttribute;  // valueless attribute
        }
        break;
      case State::kBeforeValue:
        if (IsSpace(c)) {
          ++i;
        } else if (c == '>') {
          ++i;
          emitStartTag();  // "x=" right before ">": present without a value
        } else if (c == '"' || c == '\'') {
          quote_ = static_cast<char>(c);
          value_.clear();
          state_ = State::kQuotedValue;
          ++i;
        } else {
          value_.clear();
          state_ = State::kUnquotedValue;
        }
        break;
      case State::kQuotedValue: {
        const auto q = static_cast<unsigned char>(quote_);
        const std::size_t start = i;
        while (i < n && p[i] != q && p[i] != '&' && p[i] != '\r' && p[i] != '\n' && p[i] != 0) ++i;
        value_.append(reinterpret_cast<const char*>(p + start), i - start);
        if (i == n) break;
        const unsigned char stop = p[i++];
        if (stop == q) {
          setAttributeValue();
          state_ = State::kBeforeAttribute;
        } else if (stop == '&') {
          startEntity(RefTarget::kValue, State::kQuotedValue);
        } else if (stop != 0 && LineEndIsBlank(element_, attribute_)) {
          // CR LF (or a line end after a blank) stays one blank: a button's
          // words are shown as they are, not folded like the page's text.
          if (value_.empty() || value_.back() != ' ') value_ += ' ';
        }  // else CR, LF and NUL are dropped
        break;
      }
      case State::kUnquotedValue:
        if (IsSpace(c)) {
          setAttributeValue();
          state_ = State::kBeforeAttribute;
          ++i;
        } else if (c == '>') {
          setAttributeValue();
          ++i;
          emitStartTag();
        } else if (c == '&') {
          startEntity(RefTarget::kValue, State::kUnquotedValue);
          ++i;
        } else {
          if (c != 0) value_ += static_cast<char>(c);
          ++i;
        }
        break;
      case State::kSwallowTag:
        ++i;
        if (quote_ != 0) {
          if (c == static_cast<unsigned char>(quote_)) quote_ = 0;
        } else if (c == '>') {
          if (endTag_) emitEndTag();
          if (lineFeedBeforeTag_) {
            lineFeedBeforeTag_ = false;
            sink_.put_character('\n');
          }
          state_ = State::kText;
        } else if (!endTag_ && (c == '"' || c == '\'')) {
          quote_ = static_cast<char>(c);
        }
        break;
      case State::kEndTagName:
        if (IsAlnum(c) && (!tagName_.empty() || IsAlpha(c))) {
          if (tagName_.size() <= kMaxNameLength) tagName_ += static_cast<char>(c);
          ++i;
          break;
        }
        element_ = tagName_.empty() ? -1 : FindElement(tagName_);
        quote_ = 0;
        state_ = State::kSwallowTag;
        break;
      case State::kDeclarationStart:
        if (c == '-') {
          ++i;
          if (++commentDashes_ == 2) {
            commentDashes_ = 0;
            state_ = State::kComment;
          }
        } else {
          beginTag();
          quote_ = 0;
          state_ = State::kSwallowTag;
        }
        break;
      case State::kDeclaration:
        state_ = State::kSwallowTag;
        break;
      case State::kComment:
        ++i;
        if (c == '-') {
          ++commentDashes_;
        } else if (c == '>' && commentDashes_ >= 2) {
          state_ = State::kText;
        } else {
          commentDashes_ = 0;
        }
        break;
      case State::kEntityStart:
        if (c == '#') {
          state_ = State::kNumberStart;
          ++i;
        } else if (IsAlnum(c)) {
          refName_.assign(1, static_cast<char>(c));
          state_ = State::kEntityName;
          ++i;
        } else {
          appendLiteral("&");
          state_ = refReturn_;
        }
        break;
      case State::kEntityName:
        if (IsAlnum(c) && refName_.size() < kMaxNameLength) {
          refName_ += static_cast<char>(c);
          ++i;
        } else if (c == ';') {
          ++i;
          endNamedEntity(true, c);
        } else {
          endNamedEntity(false, c);
        }
        break;
      case State::kNumberStart:
        if (c == 'x' || c == 'X') {
          refHex_ = true;
          refName_.assign(1, static_cast<char>(c));
          state_ = State::kNumberHexStart;
          ++i;
        } else if (IsDigit(c)) {
          refNumber_ = c - '0';
          state_ = State::kNumber;
          ++i;
        } else {
          appendLiteral("&#");
          state_ = refReturn_;
        }
        break;
      case State::kNumberHexStart:
        if (HexDigit(c) >= 0) {
          refNumber_ = static_cast<std::uint32_t>(HexDigit(c));
          state_ = State::kNumber;
          ++i;
        } else {
          appendLiteral(std::string("&#").append(refName_));
          state_ = refReturn_;
        }
        break;
      case State::kNumber: {
        const int d = refHex_ ? HexDigit(c) : (IsDigit(c) ? c - '0' : -1);
        if (d >= 0) {
          refNumber_ = std::min<std::uint32_t>(refNumber_ * (refHex_ ? 16 : 10) + d, kNumberLimit);
          ++i;
        } else if (c == ';') {
          ++i;
          endNumericEntity(true);
        } else {
          endNumericEntity(false);
        }
        break;
      }
      case State::kRawText: {
        if (rawMatched_ == rawEnd_.size()) {
          rawMatched_ = 0;
          if (IsSpace(c) || c == '/' || c == '>') {
            flushRaw();
            sink_.end_element(rawElement_);
            beginTag();
            state_ = State::kSwallowTag;
            quote_ = 0;
          } else {
            text_.append(rawHeld_);
          }
          rawHeld_.clear();
          break;
        }
        if (Lower(c) == static_cast<unsigned char>(rawEnd_[rawMatched_])) {
          rawHeld_ += static_cast<char>(c);
          ++rawMatched_;
          ++i;
          break;
        }
        if (rawMatched_ > 0) {
          text_.append(rawHeld_);
          rawHeld_.clear();
          rawMatched_ = 0;
          break;  // re-read c: it may open a new match
        }
        if (text_.size() >= kMaxHeldRun) emitText(false);
        const std::size_t start = i;
        const std::size_t end = i + std::min(n - i, kMaxHeldRun - text_.size());
        while (i < end && p[i] != '<') ++i;
        text_.append(reinterpret_cast<const char*>(p + start), i - start);
        break;
      }
    }
  }
  // A text run goes on into the next write: how the page was cut into
  // writes never shows in the events.
}

void SgmlTokenizer::finish() {
  switch (state_) {
    case State::kLineEnd:
      text_ += '\n';
      break;
    case State::kRawText:
      text_.append(rawHeld_);
      rawHeld_.clear();
      break;
    case State::kEntityStart:
      if (refTarget_ == RefTarget::kText) appendLiteral("&");
      break;
    case State::kEntityName:
      if (refTarget_ == RefTarget::kText) endNamedEntity(false, -1);
      break;
    case State::kNumberStart:
      if (refTarget_ == RefTarget::kText) appendLiteral("&#");
      break;
    case State::kNumberHexStart:
      if (refTarget_ == RefTarget::kText) appendLiteral(std::string("&#").append(refName_));
      break;
    case State::kNumber:
      if (refTarget_ == RefTarget::kText) endNumericEntity(false);
      break;
    default:
      break;
  }
  flushText();
  state_ = State::kText;
}

}  // namespace quon::html
