#pragma once
// The HTML document type the page tokenizer works with: 92 elements numbered
// in alphabetical order (A = 0 ... VAR = 91), their content model (EMPTY or
// mixed), the attribute lists the conversion reads, and the 100 entities that
// reach the stream by index. The numbers are part of the stream's contract.

#include <span>
#include <string_view>

namespace quon::html {

inline constexpr int kElementCount = 92;
inline constexpr int kMaxAttributes = 32;
inline constexpr int kEntityCount = 100;

// Element numbers the conversion looks at.
enum HtmlElement : int {
  kElemA = 0, kElemAddress = 3, kElemArea = 5, kElemB = 6, kElemBase = 7, kElemBlockquote = 11,
  kElemBr = 13, kElemCaption = 15, kElemCenter = 16, kElemDd = 21, kElemDir = 24, kElemDiv = 25,
  kElemDl = 26, kElemDt = 27, kElemFieldset = 29, kElemForm = 31, kElemFrame = 32, kElemH1 = 34,
  kElemH6 = 39, kElemHr = 41, kElemImg = 45, kElemInput = 46, kElemLegend = 51, kElemLi = 52,
  kElemMenu = 55, kElemMeta = 56, kElemNoframes = 58, kElemNoscript = 59, kElemOl = 61, kElemP = 64,
  kElemPre = 66, kElemScript = 70, kElemStyle = 76, kElemTable = 79, kElemTd = 81, kElemTh = 84,
  kElemTitle = 86, kElemTr = 87, kElemUl = 90,
};

// Attribute indices the conversion reads.
enum HtmlAttributeIndex : int {
  kAHref = 5, kAName = 8,
  kAreaCoords = 3, kAreaHref = 5, kAreaShape = 10,
  kBaseHref = 0,
  kFormAction = 2,
  kFrameName = 3, kFrameSrc = 9,
  kImgAlt = 1, kImgSrc = 11,
  kInputMaxLength = 10, kInputName = 11, kInputType = 18, kInputValue = 20,
};

// Entity indices with a meaning of their own.
enum HtmlEntityIndex : int { kEntAmp = 35, kEntGt = 55, kEntLt = 63, kEntNbsp = 67, kEntQuot = 81, kEntShy = 85 };

struct HtmlAttribute {
  std::string_view name;
  // Identifier attributes (addresses, anchor and field names) keep the page's
  // bytes; the others are display text and are converted to Windows-1252.
  bool identifier;
};

struct HtmlElementInfo {
  std::string_view name;
  bool empty;
  std::span<const HtmlAttribute> attributes;
};

// Null for a number outside 0..91.
const HtmlElementInfo* ElementInfo(int element);
// False for a number outside 0..91 (such elements count as non-EMPTY).
bool IsEmptyElement(int element);
// Case-insensitive; -1 when unknown.
int FindElement(std::string_view name);
// Case-insensitive linear search of the element's list; -1 when absent.
int FindAttribute(int element, std::string_view name);
bool IsIdentifierAttribute(int element, int attribute);

// Case-sensitive; -1 when the name is not one of the 100.
int FindEntity(std::string_view name);
std::string_view EntityName(int index);
// The ISO 8859-1 byte of the entity (soft hyphen "shi" 0xAD), -1 outside 0..99.
int EntityByte(int index);
// Code point of the other HTML 4.01 entity names and "apos"; 0 when unknown.
char32_t FindExtendedEntity(std::string_view name);

}  // namespace quon::html
