#pragma once
// The page tokenizer: turns HTML bytes into structured-stream events, write
// by write, keeping its state across writes. It reproduces the event model
// the HTML conversion was defined on (text runs cut at "<" and "&"; no implied
// or matched end tags; entities by index), with the old parser's text-losing
// faults mended (unknown entities, bare "<", SCRIPT/STYLE content, "<br/>",
// numeric references, references in values, quotes in unknown tags, line
// ends in ALT, frame NAME and INPUT VALUE text). A text run is not cut where a write ends, so the events
// of a page never depend on how it arrives.
//
// In UTF-8 mode every text run and every display attribute is converted to
// Windows-1252 before the sink sees it; identifier attributes (addresses,
// anchor and field names) keep the page's bytes.

#include <array>
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "converter/web/CharsetEncoding.h"
#include "converter/web/SgmlStructuredSink.h"

namespace quon::html {

class SgmlTokenizer {
 public:
  SgmlTokenizer(StructuredSink& sink, bool utf8) : sink_(sink), utf8_(utf8) {}
  SgmlTokenizer(const SgmlTokenizer&) = delete;
  SgmlTokenizer& operator=(const SgmlTokenizer&) = delete;

  void Write(std::string_view bytes);
  // Ends the document: flushes a pending text run, reference or line end; an
  // unfinished tag is dropped.
  void Finish();

 private:
  enum class State {
    kText, kLineEnd, kLessThan, kEntityStart, kEntityName, kNumberStart, kNumberHexStart, kNumber,
    kTagName, kBeforeAttribute, kAttributeName, kAfterAttributeName, kBeforeValue, kQuotedValue,
    kUnquotedValue, kSwallowTag, kEndTagName, kDeclarationStart, kComment, kRawText,
  };
  // Where a reference's result goes.
  enum class RefTarget { kText, kValue };

  // Names and reference names longer than this are cut.
  static constexpr std::size_t kMaxNameLength = 32;

  // One handler per state. A handler of runs (text, quoted values, SCRIPT and
  // STYLE content) takes the rest of the write and returns where it stopped.
  // A handler of single bytes that returns bool returns false when it
  // switched state without taking the byte, which the next state reads
  // again; one that returns nothing always takes it.
  std::size_t ReadText(const unsigned char* p, std::size_t i, std::size_t n);
  bool ReadLineEnd(unsigned char c);
  bool ReadLessThan(unsigned char c);
  bool ReadTagName(unsigned char c);
  void ReadBeforeAttribute(unsigned char c);
  bool ReadAttributeName(unsigned char c);
  bool ReadAfterAttributeName(unsigned char c);
  bool ReadBeforeValue(unsigned char c);
  std::size_t ReadQuotedValue(const unsigned char* p, std::size_t i, std::size_t n);
  void ReadUnquotedValue(unsigned char c);
  void ReadSwallowedTag(unsigned char c);
  bool ReadEndTagName(unsigned char c);
  bool ReadDeclarationStart(unsigned char c);
  void ReadComment(unsigned char c);
  std::size_t ReadRawText(const unsigned char* p, std::size_t i, std::size_t n);
  // References (SgmlReferences.cpp).
  bool ReadEntityStart(unsigned char c);
  bool ReadEntityName(unsigned char c);
  bool ReadNumberStart(unsigned char c);
  bool ReadNumberHexStart(unsigned char c);
  bool ReadNumber(unsigned char c);

  // Hands the held text run on; runEnds is false for a piece of a long run.
  void EmitText(bool runEnds);
  void FlushText();
  void EmitBlock(std::string_view bytes);
  void StartEntity(RefTarget target, State returnState);
  // next: the byte after the name (or its ";"), -1 at the end of the page.
  void EndNamedEntity(bool semicolon, int next);
  void EndNumericEntity();
  void EmitCodePoint(char32_t cp);
  void AppendLiteral(std::string_view literal);
  void BeginTag();
  void EndAttributeName();
  void SetAttributeValue();
  void EmitStartTag();
  void EmitEndTag();
  void PutLineFeedBeforeTag();

  StructuredSink& sink_;
  const bool utf8_;
  State state_ = State::kText;
  // The line end right after a PRE start tag: LF, CR or CR LF.
  enum class LineEndDrop { kNone, kAny, kLineFeedOfCrLf };
  LineEndDrop dropLineEnd_ = LineEndDrop::kNone;
  bool lineFeedBeforeTag_ = false;  // an LF that came just before "<"
  std::string text_;
  std::string converted_;
  Utf8ToWindows1252Stream encoder_;

  // References.
  RefTarget refTarget_ = RefTarget::kText;
  State refReturn_ = State::kText;
  std::string refName_;
  std::uint32_t refNumber_ = 0;
  bool refHex_ = false;

  // Tags.
  std::string tagName_;
  int element_ = -1;
  std::string attributeName_;
  int attribute_ = -1;
  std::string value_;
  char quote_ = 0;
  std::array<bool, kMaxAttributes> present_{};
  std::array<bool, kMaxAttributes> hasValue_{};
  std::array<std::string, kMaxAttributes> values_;
  bool endTag_ = false;
  int commentDashes_ = 0;

  // SCRIPT / STYLE content.
  int rawElement_ = -1;
  std::string_view rawEnd_;  // "</script" or "</style"
  std::size_t rawMatched_ = 0;
  std::string rawHeld_;       // the page's bytes of a partial match
};

}  // namespace quon::html
