#include "converter/web/SgmlTokenizer.h"

#include <algorithm>
#include <climits>

#include "converter/web/HtmlDtd.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/AsciiClasses.h"

namespace quon::html {
namespace {

bool IsMarkupSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAttributeNameByte(unsigned char c) { return IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == ':'; }

// Attribute text the reader sees among the page's words (an image's stand-in,
// a frame's label, a field's or a button's words), where a line end is a
// blank between two words as in the text itself.
bool LineEndIsBlank(int element, int attribute) {
  return (element == kElemImg && attribute == kImgAlt) || (element == kElemFrame && attribute == kFrameName) ||
         (element == kElemInput && attribute == kInputValue);
}

// A text run longer than this is handed on in pieces of this size, so a page
// without markup is never held whole; the pieces depend only on the page.
constexpr std::size_t kMaxHeldRun = 8192;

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

void SgmlTokenizer::EmitBlock(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
    sink_.put_block(bytes.data(), static_cast<int>(piece));
    bytes.remove_prefix(piece);
  }
}

void SgmlTokenizer::EmitText(bool runEnds) {
  if (utf8_) {
    converted_.clear();
    encoder_.Convert(text_, converted_);
    // Where a long run is handed on in pieces, a UTF-8 sequence cut there is
    // completed by the next piece.
    if (runEnds) encoder_.Finish(converted_);
    EmitBlock(converted_);
  } else {
    EmitBlock(text_);
  }
  text_.clear();
}

void SgmlTokenizer::FlushText() { EmitText(true); }

void SgmlTokenizer::PutLineFeedBeforeTag() {
  if (lineFeedBeforeTag_) {
    lineFeedBeforeTag_ = false;
    sink_.put_character('\n');
  }
}

void SgmlTokenizer::BeginTag() {
  tagName_.clear();
  element_ = -1;
  endTag_ = false;
  present_.fill(false);
  hasValue_.fill(false);
}

void SgmlTokenizer::EndAttributeName() {
  attribute_ = element_ >= 0 ? FindAttribute(element_, attributeName_) : -1;
  if (attribute_ >= 0) {
    present_[attribute_] = true;
    hasValue_[attribute_] = false;  // a later duplicate replaces an earlier one
  }
}

void SgmlTokenizer::SetAttributeValue() {
  if (attribute_ < 0) return;
  hasValue_[attribute_] = true;
  if (utf8_ && !IsIdentifierAttribute(element_, attribute_)) {
    values_[attribute_] = Utf8TextToWindows1252(value_);
  } else {
    values_[attribute_].swap(value_);
  }
  value_.clear();
}

void SgmlTokenizer::EmitStartTag() {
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

void SgmlTokenizer::EmitEndTag() {
  if (element_ >= 0) {
    sink_.end_element(element_);
  } else {
    sink_.unparsed_end_element(tagName_.data(), static_cast<int>(tagName_.size()));
  }
}

// Flattened: this file's handlers are inlined back into this one loop, which
// keeps the state and position in registers from byte to byte. The reference
// states live in SgmlReferences.cpp and stay calls: they see only the few
// bytes of each "&...;".
[[gnu::flatten]] void SgmlTokenizer::Write(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    switch (state_) {
      case State::kText: i = ReadText(p, i, n); break;
      case State::kLineEnd: if (ReadLineEnd(c)) ++i; break;
      case State::kLessThan: if (ReadLessThan(c)) ++i; break;
      case State::kTagName: if (ReadTagName(c)) ++i; break;
      case State::kBeforeAttribute: ReadBeforeAttribute(c); ++i; break;
      case State::kAttributeName: if (ReadAttributeName(c)) ++i; break;
      case State::kAfterAttributeName: if (ReadAfterAttributeName(c)) ++i; break;
      case State::kBeforeValue: if (ReadBeforeValue(c)) ++i; break;
      case State::kQuotedValue: i = ReadQuotedValue(p, i, n); break;
      case State::kUnquotedValue: ReadUnquotedValue(c); ++i; break;
      case State::kSwallowTag: ReadSwallowedTag(c); ++i; break;
      case State::kEndTagName: if (ReadEndTagName(c)) ++i; break;
      case State::kDeclarationStart: if (ReadDeclarationStart(c)) ++i; break;
      case State::kComment: ReadComment(c); ++i; break;
      case State::kRawText: i = ReadRawText(p, i, n); break;
      case State::kEntityStart: if (ReadEntityStart(c)) ++i; break;
      case State::kEntityName: if (ReadEntityName(c)) ++i; break;
      case State::kNumberStart: if (ReadNumberStart(c)) ++i; break;
      case State::kNumberHexStart: if (ReadNumberHexStart(c)) ++i; break;
      case State::kNumber: if (ReadNumber(c)) ++i; break;
    }
  }
  // A text run goes on into the next write: how the page was cut into
  // writes never shows in the events.
}

std::size_t SgmlTokenizer::ReadText(const unsigned char* p, std::size_t i, std::size_t n) {
  if (dropLineEnd_ != LineEndDrop::kNone) {
    const bool afterCr = dropLineEnd_ == LineEndDrop::kLineFeedOfCrLf;
    dropLineEnd_ = LineEndDrop::kNone;
    if (p[i] == '\n') return i + 1;
    if (p[i] == '\r' && !afterCr) {
      dropLineEnd_ = LineEndDrop::kLineFeedOfCrLf;
      return i + 1;
    }
  }
  if (text_.size() >= kMaxHeldRun) EmitText(false);
  const std::size_t start = i;
  const std::size_t end = i + std::min(n - i, kMaxHeldRun - text_.size());
  while (i < end && !kTextStops.stop[p[i]]) ++i;
  text_.append(reinterpret_cast<const char*>(p + start), i - start);
  if (i == end) return i;
  const unsigned char stop = p[i++];
  if (stop == '<') {
    FlushText();
    lineFeedBeforeTag_ = false;
    state_ = State::kLessThan;
  } else if (stop == '&') {
    FlushText();
    StartEntity(RefTarget::kText, State::kText);
  } else {
    state_ = State::kLineEnd;
  }
  return i;
}

bool SgmlTokenizer::ReadLineEnd(unsigned char c) {
  if (c == '<') {
    FlushText();
    lineFeedBeforeTag_ = true;
    state_ = State::kLessThan;
    return true;
  }
  text_ += '\n';
  state_ = State::kText;
  return false;
}

bool SgmlTokenizer::ReadLessThan(unsigned char c) {
  if (c == '/') {
    // An LF just before an end tag follows the tag, so it never trails
    // inside the element (a link, a paragraph).
    BeginTag();
    endTag_ = true;
    state_ = State::kEndTagName;
    return true;
  }
  PutLineFeedBeforeTag();
  if (IsAsciiAlpha(c)) {
    BeginTag();
    tagName_ += static_cast<char>(c);
    state_ = State::kTagName;
    return true;
  }
  if (c == '!') {
    commentDashes_ = 0;
    state_ = State::kDeclarationStart;
    return true;
  }
  if (c == '?') {
    BeginTag();
    sink_.unparsed_begin_element("?", 1);
    state_ = State::kSwallowTag;
    quote_ = 0;
    return true;
  }
  // A "<" that opens no markup is text.
  text_.push_back('<');  // empty here: the run before "<" was flushed
  state_ = State::kText;
  return false;
}

bool SgmlTokenizer::ReadTagName(unsigned char c) {
  if (IsAsciiAlnum(c)) {
    if (tagName_.size() <= kMaxNameLength) tagName_ += static_cast<char>(c);
    return true;
  }
  element_ = FindElement(tagName_);
  // An unknown element's attributes are read like any other's and dropped,
  // so a quote inside an unquoted value opens nothing.
  if (element_ < 0) sink_.unparsed_begin_element(tagName_.data(), static_cast<int>(tagName_.size()));
  state_ = State::kBeforeAttribute;
  return false;
}

void SgmlTokenizer::ReadBeforeAttribute(unsigned char c) {
  if (c == '>') {
    EmitStartTag();
  } else if (IsAttributeNameByte(c)) {
    attributeName_.assign(1, static_cast<char>(c));
    state_ = State::kAttributeName;
  }  // else white space, a "/" before ">", stray bytes
}

bool SgmlTokenizer::ReadAttributeName(unsigned char c) {
  if (IsAttributeNameByte(c)) {
    if (attributeName_.size() <= kMaxNameLength) attributeName_ += static_cast<char>(c);
    return true;
  }
  EndAttributeName();
  state_ = State::kAfterAttributeName;
  return false;
}

bool SgmlTokenizer::ReadAfterAttributeName(unsigned char c) {
  if (IsMarkupSpace(c)) return true;
  if (c == '=') {
    state_ = State::kBeforeValue;
    return true;
  }
  state_ = State::kBeforeAttribute;  // valueless attribute
  return false;
}

bool SgmlTokenizer::ReadBeforeValue(unsigned char c) {
  if (IsMarkupSpace(c)) return true;
  if (c == '>') {
    EmitStartTag();  // "x=" right before ">": present without a value
    return true;
  }
  value_.clear();
  if (c == '"' || c == '\'') {
    quote_ = static_cast<char>(c);
    state_ = State::kQuotedValue;
    return true;
  }
  state_ = State::kUnquotedValue;
  return false;
}

std::size_t SgmlTokenizer::ReadQuotedValue(const unsigned char* p, std::size_t i, std::size_t n) {
  const auto q = static_cast<unsigned char>(quote_);
  const std::size_t start = i;
  while (i < n && p[i] != q && p[i] != '&' && p[i] != '\r' && p[i] != '\n' && p[i] != 0) ++i;
  value_.append(reinterpret_cast<const char*>(p + start), i - start);
  if (i == n) return i;
  const unsigned char stop = p[i++];
  if (stop == q) {
    SetAttributeValue();
    state_ = State::kBeforeAttribute;
  } else if (stop == '&') {
    StartEntity(RefTarget::kValue, State::kQuotedValue);
  } else if (stop != 0 && LineEndIsBlank(element_, attribute_)) {
    // CR LF (or a line end after a blank) stays one blank: a button's words
    // are shown as they are, not folded like the page's text.
    if (value_.empty() || value_.back() != ' ') value_ += ' ';
  }  // else CR, LF and NUL are dropped
  return i;
}

void SgmlTokenizer::ReadUnquotedValue(unsigned char c) {
  if (IsMarkupSpace(c)) {
    SetAttributeValue();
    state_ = State::kBeforeAttribute;
  } else if (c == '>') {
    SetAttributeValue();
    EmitStartTag();
  } else if (c == '&') {
    StartEntity(RefTarget::kValue, State::kUnquotedValue);
  } else if (c != 0) {
    value_ += static_cast<char>(c);
  }
}

// The rest of an end tag, a declaration or a processing instruction, up to
// its ">"; quotes are skipped over except in an end tag.
void SgmlTokenizer::ReadSwallowedTag(unsigned char c) {
  if (quote_ != 0) {
    if (c == static_cast<unsigned char>(quote_)) quote_ = 0;
  } else if (c == '>') {
    if (endTag_) EmitEndTag();
    PutLineFeedBeforeTag();
    state_ = State::kText;
  } else if (!endTag_ && (c == '"' || c == '\'')) {
    quote_ = static_cast<char>(c);
  }
}

bool SgmlTokenizer::ReadEndTagName(unsigned char c) {
  if (IsAsciiAlnum(c) && (!tagName_.empty() || IsAsciiAlpha(c))) {
    if (tagName_.size() <= kMaxNameLength) tagName_ += static_cast<char>(c);
    return true;
  }
  element_ = tagName_.empty() ? -1 : FindElement(tagName_);
  quote_ = 0;
  state_ = State::kSwallowTag;
  return false;
}

// After "<!": two dashes open a comment, anything else is a declaration.
bool SgmlTokenizer::ReadDeclarationStart(unsigned char c) {
  if (c == '-') {
    if (++commentDashes_ == 2) {
      commentDashes_ = 0;
      state_ = State::kComment;
    }
    return true;
  }
  BeginTag();
  quote_ = 0;
  state_ = State::kSwallowTag;
  return false;
}

void SgmlTokenizer::ReadComment(unsigned char c) {
  if (c == '-') {
    ++commentDashes_;
  } else if (c == '>' && commentDashes_ >= 2) {
    state_ = State::kText;
  } else {
    commentDashes_ = 0;
  }
}

std::size_t SgmlTokenizer::ReadRawText(const unsigned char* p, std::size_t i, std::size_t n) {
  const unsigned char c = p[i];
  if (rawMatched_ == rawEnd_.size()) {
    rawMatched_ = 0;
    if (IsMarkupSpace(c) || c == '/' || c == '>') {
      FlushText();
      sink_.end_element(rawElement_);
      BeginTag();
      state_ = State::kSwallowTag;
      quote_ = 0;
    } else {
      text_.append(rawHeld_);
    }
    rawHeld_.clear();
    return i;
  }
  if (LowerAscii(static_cast<char>(c)) == rawEnd_[rawMatched_]) {
    rawHeld_ += static_cast<char>(c);
    ++rawMatched_;
    return i + 1;
  }
  if (rawMatched_ > 0) {
    text_.append(rawHeld_);
    rawHeld_.clear();
    rawMatched_ = 0;
    return i;  // re-read c: it may open a new match
  }
  if (text_.size() >= kMaxHeldRun) EmitText(false);
  const std::size_t start = i;
  const std::size_t end = i + std::min(n - i, kMaxHeldRun - text_.size());
  while (i < end && p[i] != '<') ++i;
  text_.append(reinterpret_cast<const char*>(p + start), i - start);
  return i;
}

void SgmlTokenizer::Finish() {
  switch (state_) {
    case State::kLineEnd:
      text_ += '\n';
      break;
    case State::kRawText:
      text_.append(rawHeld_);
      rawHeld_.clear();
      break;
    case State::kEntityStart:
      if (refTarget_ == RefTarget::kText) AppendLiteral("&");
      break;
    case State::kEntityName:
      if (refTarget_ == RefTarget::kText) EndNamedEntity(false, -1);
      break;
    case State::kNumberStart:
      if (refTarget_ == RefTarget::kText) AppendLiteral("&#");
      break;
    case State::kNumberHexStart:
      if (refTarget_ == RefTarget::kText) AppendLiteral(std::string("&#").append(refName_));
      break;
    case State::kNumber:
      if (refTarget_ == RefTarget::kText) EndNumericEntity();
      break;
    default:
      break;
  }
  FlushText();
  state_ = State::kText;
}

}  // namespace quon::html
