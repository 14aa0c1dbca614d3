// The HTML document type as libwww 5.2.9's HTML DTD numbers it, which the
// conversion's events are defined on: its 92 elements in alphabetical order,
// each element's attributes in that DTD's order (their indices are what the
// stream reads: INPUT VALUE is 20) and its 100 ISO 8859-1 entity names in
// byte order; then the other HTML 4.01 entity names and "apos", which the
// tokenizer resolves itself. No script makes these tables: they are kept by
// hand. An index the stream reads is named in HtmlDtd.h and pinned by
// HtmlDtdTest, which also checks the orders the lookups rely on and every
// entity against Python's html.entities; a change keeps every existing
// index where it is.
#include "converter/web/HtmlDtd.h"

#include <algorithm>
#include <array>

#include "platform/text/AsciiCase.h"

namespace quon::html {
namespace {
// Position in a list is the attribute index the tokenizer reports: HREF sits at 5 and NAME at 8,
// matching kAHref and kAName. The order is not alphabetical (TYPE comes before TITLE), which is
// why FindAttribute searches the list linearly and not by halves.
constexpr HtmlAttribute kAAttributes[] = {
    {"ACCESSKEY", false},
    {"CHARSET", false},
    {"CLASS", false},
    {"COORDS", false},
    {"DIR", false},
    {"HREF", true},
    {"HREFLANG", false},
    {"ID", false},
    {"NAME", true},
    {"REL", false},
    {"REV", false},
    {"SHAPE", false},
    {"STYLE", false},
    {"TABINDEX", false},
    {"TARGET", false},
    {"TYPE", false},
    {"TITLE", false},
};
// AREA is read at COORDS 3, HREF 5 and SHAPE 10. Only HREF is an identifier, so ALT and the shape
// name count as display text.
constexpr HtmlAttribute kAreaAttributes[] = {
    {"ACCESSKEY", false},
    {"ALT", false},
    {"CLASS", false},
    {"COORDS", false},
    {"DIR", false},
    {"HREF", true},
    {"ID", false},
    {"NAME", false},
    {"NOHREF", false},
    {"LANG", false},
    {"SHAPE", false},
    {"STYLE", false},
    {"TABINDEX", false},
    {"TARGET", false},
    {"TITLE", false},
};
// HREF at index 0 is kBaseHref. The stream resolves it and resolves later relative addresses
// against it.
constexpr HtmlAttribute kBaseAttributes[] = {
    {"HREF", true},
    {"TARGET", false},
};
// ACTION at 2 is the only identifier here, so the form's target address keeps the page's bytes.
constexpr HtmlAttribute kFormAttributes[] = {
    {"ACCEPT", false},
    {"ACCEPT-CHARSET", false},
    {"ACTION", true},
    {"CLASS", false},
    {"DIR", false},
    {"ENCTYPE", false},
    {"ID", false},
    {"LANG", false},
    {"METHOD", false},
    {"STYLE", false},
    {"TARGET", false},
    {"TITLE", false},
};
// NAME at 3 is read by the stream but is not an identifier, because it only labels the frame's
// link as text. SRC at 9 is the address.
constexpr HtmlAttribute kFrameAttributes[] = {
    {"CLASS", false},
    {"FRAMEBORDER", false},
    {"ID", false},
    {"NAME", false},
    {"MARGINHEIGHT", false},
    {"MARGINWIDTH", false},
    {"NORESIZE", false},
    {"LONGDESC", false},
    {"SCROLLING", false},
    {"SRC", true},
    {"STYLE", false},
    {"TARGET", false},
    {"TITLE", false},
};
// ALT at 1 becomes the image's label text and SRC at 11 becomes its link address.
constexpr HtmlAttribute kImgAttributes[] = {
    {"ALIGN", false},
    {"ALT", false},
    {"BORDER", false},
    {"CLASS", false},
    {"DIR", false},
    {"HEIGHT", false},
    {"HSPACE", false},
    {"ID", false},
    {"ISMAP", false},
    {"LANG", false},
    {"LONGDESC", false},
    {"SRC", true},
    {"STYLE", false},
    {"TITLE", false},
    {"USEMAP", false},
    {"VSPACE", false},
    {"WIDTH", false},
};
// The stream reads MAXLENGTH 10, NAME 11, TYPE 18 and VALUE 20. NAME is an identifier, so a field
// name keeps the page's bytes, while VALUE is display text.
constexpr HtmlAttribute kInputAttributes[] = {
    {"ACCEPT", false},
    {"ACCESSKEY", false},
    {"ALIGN", false},
    {"ALT", false},
    {"CHECKED", false},
    {"CLASS", false},
    {"DIR", false},
    {"DISABLED", false},
    {"ID", false},
    {"LANG", false},
    {"MAXLENGTH", false},
    {"NAME", true},
    {"READONLY", false},
    {"SIZE", false},
    {"SRC", false},
    {"STYLE", false},
    {"TABINDEX", false},
    {"TITLE", false},
    {"TYPE", false},
    {"USEMAP", false},
    {"VALUE", false},
};

// Position is the element number, and the trailing number comments must match it. The names must
// stay sorted, because LetterIndex and FindElement stop at the first name with a different
// initial. The bool is the EMPTY flag: such elements are never pushed on the stream's stack.
// Elements with {} have no attribute list, so FindAttribute returns -1 for any name on them.
constexpr HtmlElementInfo kElements[kElementCount] = {
    {"A", false, kAAttributes},  // 0
    {"ABBR", false, {}},  // 1
    {"ACRONYM", false, {}},  // 2
    {"ADDRESS", false, {}},  // 3
    {"APPLET", false, {}},  // 4
    {"AREA", true, kAreaAttributes},  // 5
    {"B", false, {}},  // 6
    {"BASE", true, kBaseAttributes},  // 7
    {"BASEFONT", true, {}},  // 8
    {"BDO", true, {}},  // 9
    {"BIG", false, {}},  // 10
    {"BLOCKQUOTE", false, {}},  // 11
    {"BODY", false, {}},  // 12
    {"BR", true, {}},  // 13
    {"BUTTON", false, {}},  // 14
    {"CAPTION", false, {}},  // 15
    {"CENTER", false, {}},  // 16
    {"CITE", false, {}},  // 17
    {"CODE", false, {}},  // 18
    {"COL", false, {}},  // 19
    {"COLGROUP", false, {}},  // 20
    {"DD", true, {}},  // 21
    {"DEL", true, {}},  // 22
    {"DFN", false, {}},  // 23
    {"DIR", false, {}},  // 24
    {"DIV", false, {}},  // 25
    {"DL", false, {}},  // 26
    {"DT", true, {}},  // 27
    {"EM", false, {}},  // 28
    {"FIELDSET", false, {}},  // 29
    {"FONT", false, {}},  // 30
    {"FORM", false, kFormAttributes},  // 31
    {"FRAME", true, kFrameAttributes},  // 32
    {"FRAMESET", false, {}},  // 33
    {"H1", false, {}},  // 34
    {"H2", false, {}},  // 35
    {"H3", false, {}},  // 36
    {"H4", false, {}},  // 37
    {"H5", false, {}},  // 38
    {"H6", false, {}},  // 39
    {"HEAD", false, {}},  // 40
    {"HR", true, {}},  // 41
    {"HTML", false, {}},  // 42
    {"I", false, {}},  // 43
    {"IFRAME", false, {}},  // 44
    {"IMG", true, kImgAttributes},  // 45
    {"INPUT", true, kInputAttributes},  // 46
    {"INS", false, {}},  // 47
    {"ISINDEX", true, {}},  // 48
    {"KBD", false, {}},  // 49
    {"LABEL", false, {}},  // 50
    {"LEGEND", false, {}},  // 51
    {"LI", true, {}},  // 52
    {"LINK", true, {}},  // 53
    {"MAP", false, {}},  // 54
    {"MENU", false, {}},  // 55
    {"META", true, {}},  // 56
    {"NEXTID", true, {}},  // 57
    {"NOFRAMES", false, {}},  // 58
    {"NOSCRIPT", false, {}},  // 59
    {"OBJECT", false, {}},  // 60
    {"OL", false, {}},  // 61
    {"OPTGROUP", false, {}},  // 62
    {"OPTION", true, {}},  // 63
    {"P", true, {}},  // 64
    {"PARAM", true, {}},  // 65
    {"PRE", false, {}},  // 66
    {"Q", false, {}},  // 67
    {"S", false, {}},  // 68
    {"SAMP", false, {}},  // 69
    {"SCRIPT", false, {}},  // 70
    {"SELECT", false, {}},  // 71
    {"SMALL", false, {}},  // 72
    {"SPAN", false, {}},  // 73
    {"STRIKE", false, {}},  // 74
    {"STRONG", false, {}},  // 75
    {"STYLE", false, {}},  // 76
    {"SUB", false, {}},  // 77
    {"SUP", false, {}},  // 78
    {"TABLE", false, {}},  // 79
    {"TBODY", false, {}},  // 80
    {"TD", true, {}},  // 81
    {"TEXTAREA", false, {}},  // 82
    {"TFOOT", false, {}},  // 83
    {"TH", true, {}},  // 84
    {"THEAD", false, {}},  // 85
    {"TITLE", false, {}},  // 86
    {"TR", true, {}},  // 87
    {"TT", false, {}},  // 88
    {"U", false, {}},  // 89
    {"UL", false, {}},  // 90
    {"VAR", false, {}},  // 91
};

// Sorted by byte value, so upper-case names come before lower-case ones: "AElig" precedes "Aacute"
// because 'E' sorts below 'a'. FindEntity's binary search depends on this order, and an entity's
// index is its position here.
constexpr std::array<std::string_view, kEntityCount> kEntityNames = {
    "AElig", "Aacute", "Acirc", "Agrave", "Aring",
    "Atilde", "Auml", "Ccedil", "ETH", "Eacute",
    "Ecirc", "Egrave", "Euml", "Iacute", "Icirc",
    "Igrave", "Iuml", "Ntilde", "Oacute", "Ocirc",
    "Ograve", "Oslash", "Otilde", "Ouml", "THORN",
    "Uacute", "Ucirc", "Ugrave", "Uuml", "Yacute",
    "aacute", "acirc", "acute", "aelig", "agrave",
    "amp", "aring", "atilde", "auml", "brvbar",
    "ccedil", "cedil", "cent", "copy", "curren",
    "deg", "divide", "eacute", "ecirc", "egrave",
    "eth", "euml", "frac12", "frac14", "frac34",
    "gt", "iacute", "icirc", "iexcl", "igrave",
    "iquest", "iuml", "laquo", "lt", "macr",
    "micro", "middot", "nbsp", "not", "ntilde",
    "oacute", "ocirc", "ograve", "ordf", "ordm",
    "oslash", "otilde", "ouml", "para", "plusmn",
    "pound", "quot", "raquo", "reg", "sect",
    "shi", "sup1", "sup2", "sup3", "szlig",
    "thorn", "times", "uacute", "ucirc", "ugrave",
    "uml", "uuml", "yacute", "yen", "yuml",
};

// Parallel to kEntityNames: the byte at position i belongs to the name at position i, and
// EntityByte returns it unchanged.
constexpr std::array<unsigned char, kEntityCount> kEntityBytes = {
    0xC6, 0xC1, 0xC2, 0xC0, 0xC5, 0xC3, 0xC4, 0xC7, 0xD0, 0xC9,
    0xCA, 0xC8, 0xCB, 0xCD, 0xCE, 0xCC, 0xCF, 0xD1, 0xD3, 0xD4,
    0xD2, 0xD8, 0xD5, 0xD6, 0xDE, 0xDA, 0xDB, 0xD9, 0xDC, 0xDD,
    0xE1, 0xE2, 0xB4, 0xE6, 0xE0, 0x26, 0xE5, 0xE3, 0xE4, 0xA6,
    0xE7, 0xB8, 0xA2, 0xA9, 0xA4, 0xB0, 0xF7, 0xE9, 0xEA, 0xE8,
    0xF0, 0xEB, 0xBD, 0xBC, 0xBE, 0x3E, 0xED, 0xEE, 0xA1, 0xEC,
    0xBF, 0xEF, 0xAB, 0x3C, 0xAF, 0xB5, 0xB7, 0xA0, 0xAC, 0xF1,
    0xF3, 0xF4, 0xF2, 0xAA, 0xBA, 0xF8, 0xF5, 0xF6, 0xB6, 0xB1,
    0xA3, 0x22, 0xBB, 0xAE, 0xA7, 0xAD, 0xB9, 0xB2, 0xB3, 0xDF,
    0xFE, 0xD7, 0xFA, 0xFB, 0xF9, 0xA8, 0xFC, 0xFD, 0xA5, 0xFF,
};

// A name with its Unicode code point, for the entities outside the 100 indexed ones.
struct ExtendedEntity {
  std::string_view name;
  char32_t codePoint;
};

// The other HTML 4.01 names, and apos; sorted for a binary search.
constexpr ExtendedEntity kExtended[] = {
    {"Alpha", 0x0391},
    {"Beta", 0x0392},
    {"Chi", 0x03A7},
    {"Dagger", 0x2021},
    {"Delta", 0x0394},
    {"Epsilon", 0x0395},
    {"Eta", 0x0397},
    {"Gamma", 0x0393},
    {"Iota", 0x0399},
    {"Kappa", 0x039A},
    {"Lambda", 0x039B},
    {"Mu", 0x039C},
    {"Nu", 0x039D},
    {"OElig", 0x0152},
    {"Omega", 0x03A9},
    {"Omicron", 0x039F},
    {"Phi", 0x03A6},
    {"Pi", 0x03A0},
    {"Prime", 0x2033},
    {"Psi", 0x03A8},
    {"Rho", 0x03A1},
    {"Scaron", 0x0160},
    {"Sigma", 0x03A3},
    {"Tau", 0x03A4},
    {"Theta", 0x0398},
    {"Upsilon", 0x03A5},
    {"Xi", 0x039E},
    {"Yuml", 0x0178},
    {"Zeta", 0x0396},
    {"alefsym", 0x2135},
    {"alpha", 0x03B1},
    {"and", 0x2227},
    {"ang", 0x2220},
    {"apos", 0x0027},
    {"asymp", 0x2248},
    {"bdquo", 0x201E},
    {"beta", 0x03B2},
    {"bull", 0x2022},
    {"cap", 0x2229},
    {"chi", 0x03C7},
    {"circ", 0x02C6},
    {"clubs", 0x2663},
    {"cong", 0x2245},
    {"crarr", 0x21B5},
    {"cup", 0x222A},
    {"dArr", 0x21D3},
    {"dagger", 0x2020},
    {"darr", 0x2193},
    {"delta", 0x03B4},
    {"diams", 0x2666},
    {"empty", 0x2205},
    {"emsp", 0x2003},
    {"ensp", 0x2002},
    {"epsilon", 0x03B5},
    {"equiv", 0x2261},
    {"eta", 0x03B7},
    {"euro", 0x20AC},
    {"exist", 0x2203},
    {"fnof", 0x0192},
    {"forall", 0x2200},
    {"frasl", 0x2044},
    {"gamma", 0x03B3},
    {"ge", 0x2265},
    {"hArr", 0x21D4},
    {"harr", 0x2194},
    {"hearts", 0x2665},
    {"hellip", 0x2026},
    {"image", 0x2111},
    {"infin", 0x221E},
    {"int", 0x222B},
    {"iota", 0x03B9},
    {"isin", 0x2208},
    {"kappa", 0x03BA},
    {"lArr", 0x21D0},
    {"lambda", 0x03BB},
    {"lang", 0x2329},
    {"larr", 0x2190},
    {"lceil", 0x2308},
    {"ldquo", 0x201C},
    {"le", 0x2264},
    {"lfloor", 0x230A},
    {"lowast", 0x2217},
    {"loz", 0x25CA},
    {"lrm", 0x200E},
    {"lsaquo", 0x2039},
    {"lsquo", 0x2018},
    {"mdash", 0x2014},
    {"minus", 0x2212},
    {"mu", 0x03BC},
    {"nabla", 0x2207},
    {"ndash", 0x2013},
    {"ne", 0x2260},
    {"ni", 0x220B},
    {"notin", 0x2209},
    {"nsub", 0x2284},
    {"nu", 0x03BD},
    {"oelig", 0x0153},
    {"oline", 0x203E},
    {"omega", 0x03C9},
    {"omicron", 0x03BF},
    {"oplus", 0x2295},
    {"or", 0x2228},
    {"otimes", 0x2297},
    {"part", 0x2202},
    {"permil", 0x2030},
    {"perp", 0x22A5},
    {"phi", 0x03C6},
    {"pi", 0x03C0},
    {"piv", 0x03D6},
    {"prime", 0x2032},
    {"prod", 0x220F},
    {"prop", 0x221D},
    {"psi", 0x03C8},
    {"rArr", 0x21D2},
    {"radic", 0x221A},
    {"rang", 0x232A},
    {"rarr", 0x2192},
    {"rceil", 0x2309},
    {"rdquo", 0x201D},
    {"real", 0x211C},
    {"rfloor", 0x230B},
    {"rho", 0x03C1},
    {"rlm", 0x200F},
    {"rsaquo", 0x203A},
    {"rsquo", 0x2019},
    {"sbquo", 0x201A},
    {"scaron", 0x0161},
    {"sdot", 0x22C5},
    {"sigma", 0x03C3},
    {"sigmaf", 0x03C2},
    {"sim", 0x223C},
    {"spades", 0x2660},
    {"sub", 0x2282},
    {"sube", 0x2286},
    {"sum", 0x2211},
    {"sup", 0x2283},
    {"supe", 0x2287},
    {"tau", 0x03C4},
    {"there4", 0x2234},
    {"theta", 0x03B8},
    {"thetasym", 0x03D1},
    {"thinsp", 0x2009},
    {"tilde", 0x02DC},
    {"trade", 0x2122},
    {"uArr", 0x21D1},
    {"uarr", 0x2191},
    {"upsih", 0x03D2},
    {"upsilon", 0x03C5},
    {"weierp", 0x2118},
    {"xi", 0x03BE},
    {"zeta", 0x03B6},
    {"zwj", 0x200D},
    {"zwnj", 0x200C},
};

}  // namespace

// This is the bounds check for the number-based lookups below. An out-of-range number gives null
// here, and false or -1 in those lookups.
const HtmlElementInfo* ElementInfo(int element) {
  if (element < 0 || element >= kElementCount) return nullptr;
  return &kElements[element];
}

// An unknown number counts as not EMPTY, so the stream pushes it on its stack.
bool IsEmptyElement(int element) {
  const HtmlElementInfo* info = ElementInfo(element);
  return info != nullptr && info->empty;
}

// First element number of each initial letter (the names are sorted),
// kElementCount for letters without elements.
struct LetterIndex {
  // There is one slot per letter A..Z, plus slot 26. Slot 26 stays kElementCount and is the end
  // value that the gap-filling loop copies from.
  int first[27] = {};
  constexpr LetterIndex() {
    // Walking backwards means the smallest number of each letter is written last. For 'H' the slot
    // therefore ends at 34 (H1), not 42 (HTML).
    for (int l = 0; l <= 26; ++l) first[l] = kElementCount;
    for (int i = kElementCount - 1; i >= 0; --i) first[kElements[i].name[0] - 'A'] = i;
    // A letter with no elements takes the next letter's start, so a scan from it meets a different
    // initial at once and stops. 'J' gets 49 (KBD), and 'W' through 'Z' get 92.
    for (int l = 25; l >= 0; --l) {
      if (first[l] == kElementCount) first[l] = first[l + 1];
    }
  }
};
// Built at compile time. A name whose first byte is not 'A'..'Z' would make the constructor index
// outside first[], and a constant expression cannot do that.
constexpr LetterIndex kLetterIndex;

int FindElement(std::string_view name) {
  char upper[16];
  // The longest element name, BLOCKQUOTE, has 10 letters, so longer names cannot match and are
  // refused before the copy into the 16-byte buffer.
  if (name.empty() || name.size() > sizeof upper) return -1;
  for (std::size_t i = 0; i < name.size(); ++i) upper[i] = UpperAscii(name[i]);
  // A non-letter first byte has no slot in the letter index.
  if (upper[0] < 'A' || upper[0] > 'Z') return -1;
  const std::string_view key(upper, name.size());
  const int letter = upper[0] - 'A';
  // The scan covers only the elements sharing the initial. For example, "td" is upper-cased to
  // "TD", the scan starts at 79 (TABLE), passes TBODY and matches at 81.
  for (int i = kLetterIndex.first[letter]; i < kElementCount && kElements[i].name[0] == upper[0]; ++i) {
    if (kElements[i].name == key) return i;
  }
  return -1;
}

// Linear and case-insensitive because the lists are short and unsorted. The returned position is
// the index the stream reads: "value" on INPUT (46) gives 20.
int FindAttribute(int element, std::string_view name) {
  const HtmlElementInfo* info = ElementInfo(element);
  if (info == nullptr) return -1;
  for (std::size_t i = 0; i < info->attributes.size(); ++i) {
    if (EqualsNoCase(name, info->attributes[i].name)) return static_cast<int>(i);
  }
  return -1;
}

// An out-of-range element or attribute gives false, the same answer as for a display-text
// attribute.
bool IsIdentifierAttribute(int element, int attribute) {
  const HtmlElementInfo* info = ElementInfo(element);
  if (info == nullptr || attribute < 0 || static_cast<std::size_t>(attribute) >= info->attributes.size()) {
    return false;
  }
  return info->attributes[attribute].identifier;
}

// Exact, case-sensitive match: lower_bound finds the first name not below the key, and only an
// equal one counts. So "amp" gives 35 (kEntAmp) while "AMP" gives -1.
int FindEntity(std::string_view name) {
  const auto it = std::lower_bound(kEntityNames.begin(), kEntityNames.end(), name);
  if (it == kEntityNames.end() || *it != name) return -1;
  return static_cast<int>(it - kEntityNames.begin());
}

// Gives an empty view for an index outside 0..99.
std::string_view EntityName(int index) {
  if (index < 0 || index >= kEntityCount) return {};
  return kEntityNames[index];
}

// The byte is returned as a non-negative int, so -1 can mark an out-of-range index; the stream's
// put_entity tests for that.
int EntityByte(int index) {
  if (index < 0 || index >= kEntityCount) return -1;
  return kEntityBytes[index];
}

// The same binary search as FindEntity, over kExtended, which must stay sorted by byte value
// ("dArr" before "dagger"). A result of 0 means not found, and no entry uses 0 as its code point.
// For example, "euro" is found, while "Euro" gives 0.
char32_t FindExtendedEntity(std::string_view name) {
  const auto it = std::lower_bound(std::begin(kExtended), std::end(kExtended), name,
                                   [](const ExtendedEntity& e, std::string_view n) { return e.name < n; });
  if (it == std::end(kExtended) || it->name != name) return 0;
  return it->codePoint;
}

}  // namespace quon::html
