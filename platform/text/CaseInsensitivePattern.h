#pragma once
// File dialog patterns that match a name in any case: GTK's patterns are
// case-sensitive, the names on a handheld user's disk are not consistently so.

#include <string>
#include <string_view>

#include "platform/text/AsciiCase.h"

namespace quon {

// "*.jpg" -> "*.[jJ][pP][gG]".
inline std::string CaseInsensitivePattern(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    if (LowerAscii(c) != UpperAscii(c)) {
      out += '[';
      out += LowerAscii(c);
      out += UpperAscii(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quon
