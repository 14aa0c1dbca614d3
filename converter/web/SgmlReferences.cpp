// The page tokenizer's character references, in text and in attribute
// values: "&name;", "&#nnn;" and "&#xhh;", with or without their ";".
#include <algorithm>

#include "converter/web/HtmlDtd.h"
#include "converter/web/SgmlTokenizer.h"
#include "platform/text/AsciiClasses.h"
#include "platform/text/Utf8.h"
#include "platform/text/Windows1252.h"

namespace quon::html {
namespace {

constexpr std::uint32_t kNumberLimit = 0x110000;  // saturates here: above any code point

}  // namespace

void SgmlTokenizer::StartEntity(RefTarget target, State returnState) {
  refTarget_ = target;
  refReturn_ = returnState;
  refName_.clear();
  refNumber_ = 0;
  refHex_ = false;
  state_ = State::kEntityStart;
}

void SgmlTokenizer::AppendLiteral(std::string_view literal) {
  if (refTarget_ == RefTarget::kText) {
    EmitBlock(literal);  // a run of its own
  } else {
    value_.append(literal);
  }
}

void SgmlTokenizer::EmitCodePoint(char32_t cp) {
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

void SgmlTokenizer::EndNamedEntity(bool semicolon, int next) {
  int index = FindEntity(refName_);
  if (index < 0 && refName_ == "shy") index = kEntShy;
  state_ = refReturn_;
  // Without its ";" a name is a reference only when it is one of the ISO
  // 8859-1 names, and in an attribute value only when no "=", letter or
  // digit follows: "?q=x&lang=en" and "&copy=2" in an address stay as written.
  const bool asWritten =
      !semicolon && (index < 0 || (refTarget_ == RefTarget::kValue && next >= 0 &&
                                   (next == '=' || IsAsciiAlnum(static_cast<unsigned char>(next)))));
  if (asWritten) {
    AppendLiteral(std::string(1, '&').append(refName_));
    return;
  }
  if (index >= 0) {
    if (refTarget_ == RefTarget::kText) {
      sink_.put_entity(index);
    } else {
      EmitCodePoint(index == kEntNbsp ? U' ' : static_cast<char32_t>(EntityByte(index)));
    }
    return;
  }
  if (const char32_t cp = FindExtendedEntity(refName_); cp != 0) {
    EmitCodePoint(cp);
    return;
  }
  // Unknown with its ";" (without one it was written as it stood above).
  AppendLiteral(std::string(1, '&').append(refName_).append(1, ';'));
}

void SgmlTokenizer::EndNumericEntity() {
  state_ = refReturn_;
  const std::uint32_t v = refNumber_;
  if (v == 0) return;
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    EmitCodePoint(U'?');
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
  EmitCodePoint(static_cast<char32_t>(v));
}

bool SgmlTokenizer::ReadEntityStart(unsigned char c) {
  if (c == '#') {
    state_ = State::kNumberStart;
    return true;
  }
  if (IsAsciiAlnum(c)) {
    refName_.assign(1, static_cast<char>(c));
    state_ = State::kEntityName;
    return true;
  }
  AppendLiteral("&");
  state_ = refReturn_;
  return false;
}

bool SgmlTokenizer::ReadEntityName(unsigned char c) {
  if (IsAsciiAlnum(c) && refName_.size() < kMaxNameLength) {
    refName_ += static_cast<char>(c);
    return true;
  }
  if (c == ';') {
    EndNamedEntity(true, c);
    return true;
  }
  EndNamedEntity(false, c);
  return false;
}

bool SgmlTokenizer::ReadNumberStart(unsigned char c) {
  if (c == 'x' || c == 'X') {
    refHex_ = true;
    refName_.assign(1, static_cast<char>(c));
    state_ = State::kNumberHexStart;
    return true;
  }
  if (IsAsciiDigit(c)) {
    refNumber_ = c - '0';
    state_ = State::kNumber;
    return true;
  }
  AppendLiteral("&#");
  state_ = refReturn_;
  return false;
}

bool SgmlTokenizer::ReadNumberHexStart(unsigned char c) {
  if (const int d = AsciiHexValue(c); d >= 0) {
    refNumber_ = static_cast<std::uint32_t>(d);
    state_ = State::kNumber;
    return true;
  }
  AppendLiteral(std::string("&#").append(refName_));
  state_ = refReturn_;
  return false;
}

bool SgmlTokenizer::ReadNumber(unsigned char c) {
  const int d = refHex_ ? AsciiHexValue(c) : (IsAsciiDigit(c) ? c - '0' : -1);
  if (d >= 0) {
    refNumber_ = std::min<std::uint32_t>(refNumber_ * (refHex_ ? 16 : 10) + d, kNumberLimit);
    return true;
  }
  if (c == ';') {
    EndNumericEntity();
    return true;
  }
  EndNumericEntity();
  return false;
}

}  // namespace quon::html
