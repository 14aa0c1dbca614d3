#pragma once
// Splitting the byte stream into protocol lines and reading one line's
// command. Pure functions over bytes: no sockets, no windows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quon::syncmeter {

// Collects bytes into one line. A line ends when its last two bytes are
// "\r\n" or "\n\r" (both dropped) or when it holds bufferSize - 1 bytes
// (taken as they are).
class LineAssembler {
 public:
  explicit LineAssembler(std::size_t bufferSize) : limit_(bufferSize - 1) { line_.reserve(limit_); }

  // True when `byte` completed a line; Line() holds it until the next Push.
  bool Push(char byte);
  std::string_view Line() const { return line_; }
  // Drops a partly read line.
  void Reset() {
    line_.clear();
    complete_ = false;
  }

 private:
  std::size_t limit_;
  std::string line_;
  bool complete_ = false;
};

enum class InterfaceCommandKind { kEmpty, kPosition, kRange, kUrl, kExit, kOther };

struct InterfaceCommand {
  InterfaceCommandKind kind = InterfaceCommandKind::kEmpty;
  int number = 0;         // POSITION and RANGE
  std::string_view text;  // URL: a view into the parsed line
};

// Reads the command of one line: one leading line feed is skipped, then the
// keyword is matched case-sensitively at the start. The number is read in
// decimal from one character after the keyword, within this line only:
// nothing or no digits give 0, values beyond int are clamped. A URL's text
// starts one character after "URL".
InterfaceCommand ParseInterfaceLine(std::string_view line);

// Decimal like atoi (leading blanks, a sign), but clamped to the int range.
int ParseClampedInt(std::string_view text);

// The converter's line for a URL: CR, LF and NUL become blanks (so a page's
// address cannot end the line early and smuggle in a command) and the text is
// cut to what one send buffer holds.
std::string FormatUrlLine(std::string_view url);

}  // namespace quon::syncmeter
