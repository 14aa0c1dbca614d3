// Splitting bytes into lines and reading their commands.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/syncmeter/InterfaceLine.h"
#include "platform/syncmeter/syncmeter_protocol.h"

using namespace quon::syncmeter;

namespace {

// Feeds the bytes one at a time. Push returns true once a line is complete, and Line then gives
// it. Bytes after the last completed line are dropped, so text without an ending gives no line.
std::vector<std::string> Split(const std::string& bytes, std::size_t bufferSize = kMeterLineBuffer) {
  LineAssembler assembler(bufferSize);
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (assembler.Push(c)) lines.emplace_back(assembler.Line());
  }
  return lines;
}

}  // namespace

TEST(LineAssembler, EndsAtEitherLineEndAndAtTheBufferLimit) {
  // Either "\r\n" or "\n\r" ends a line. In the third case, the leading "\n\r" ends an empty line,
  // and the "\n" after it then stays at the start of the next line's text.
  EXPECT_EQ(Split("RANGE 10\r\n"), (std::vector<std::string>{"RANGE 10"}));
  EXPECT_EQ(Split("RANGE 5\n\r"), (std::vector<std::string>{"RANGE 5"}));
  EXPECT_EQ(Split("\n\r\nRANGE 7\r\n"), (std::vector<std::string>{"", "\nRANGE 7"}));
  EXPECT_EQ(Split("\r\n"), (std::vector<std::string>{""}));
  EXPECT_EQ(Split("no end"), (std::vector<std::string>{}));
  // A full buffer is a line as it stands; the rest starts the next one.
  const std::string long_line(19999, 'x');
  // A full buffer ends a line: 19999 bytes with no ending still make one line. With
  // kClientLineBuffer, 1000 'a' split into 999 bytes, and the last 'a' is ended by the "\r\n".
  EXPECT_EQ(Split(long_line), (std::vector<std::string>{long_line}));
  EXPECT_EQ(Split(long_line + "yz\r\n"), (std::vector<std::string>{long_line, "yz"}));
  EXPECT_EQ(Split(std::string(1000, 'a') + "\r\n", kClientLineBuffer),
            (std::vector<std::string>{std::string(999, 'a'), "a"}));
}

TEST(ParseInterfaceLine, CommandsAndTheirArguments) {
  struct Case {
    std::string line;
    InterfaceCommandKind kind;
    int number;
    std::string text;
  } cases[] = {
      {"RANGE 10", InterfaceCommandKind::kRange, 10, ""},
      {"RANGE x", InterfaceCommandKind::kRange, 0, ""},
      {"RANGE", InterfaceCommandKind::kRange, 0, ""},
      {"RANGE 0", InterfaceCommandKind::kRange, 0, ""},
      {"RANGE -4", InterfaceCommandKind::kRange, -4, ""},
      {"RANGE 99999999999", InterfaceCommandKind::kRange, INT_MAX, ""},
      {"RANGE -99999999999999999999999", InterfaceCommandKind::kRange, INT_MIN, ""},
      {"POSITION", InterfaceCommandKind::kPosition, 0, ""},
      {"POSITION -1", InterfaceCommandKind::kPosition, -1, ""},
      {"POSITION 0", InterfaceCommandKind::kPosition, 0, ""},
      {"POSITION  +12abc", InterfaceCommandKind::kPosition, 12, ""},
      {"\nRANGE 7", InterfaceCommandKind::kRange, 7, ""},
      {"URL http://a/b c", InterfaceCommandKind::kUrl, 0, "http://a/b c"},
      {"URL", InterfaceCommandKind::kUrl, 0, ""},
      {"URL ", InterfaceCommandKind::kUrl, 0, ""},
      {"URLhttp://x", InterfaceCommandKind::kUrl, 0, "ttp://x"},
      {"EXIT", InterfaceCommandKind::kExit, 0, ""},
      {"EXITNOW", InterfaceCommandKind::kExit, 0, ""},
      {"exit", InterfaceCommandKind::kOther, 0, ""},
      {"HELLO", InterfaceCommandKind::kOther, 0, ""},
      {"\n", InterfaceCommandKind::kOther, 0, ""},
      {"\n\nRANGE 3", InterfaceCommandKind::kOther, 0, ""},
      {"", InterfaceCommandKind::kEmpty, 0, ""},
  };
  // One leading '\n' is skipped before the keyword and two are not. An empty line is kEmpty, while
  // a lone "\n" is kOther.
  for (const Case& c : cases) {
    const InterfaceCommand command = ParseInterfaceLine(c.line);
    EXPECT_EQ(command.kind, c.kind) << c.line;
    EXPECT_EQ(command.number, c.number) << c.line;
    EXPECT_EQ(std::string(command.text), c.text) << c.line;
  }
}

// The parser must stop at the end of the view. Bytes past it, such as the " 42" after "RANGE",
// stay unseen even though they sit in the same memory.
TEST(ParseInterfaceLine, ReadsOnlyTheLineItWasGiven) {
  // A bare keyword at the end of a larger buffer sees none of what follows.
  const std::string buffer = "RANGE 42";
  EXPECT_EQ(ParseInterfaceLine(std::string_view(buffer).substr(0, 5)).number, 0);
  EXPECT_EQ(ParseInterfaceLine(std::string_view("URL http").substr(0, 3)).text, "");
}

TEST(FormatUrlLine, BlanksLineBreaksAndCutsToTheBuffer) {
  EXPECT_EQ(FormatUrlLine("http://a/b"), "URL http://a/b\r\n");
  EXPECT_EQ(FormatUrlLine("a\r\nEXIT"), "URL a  EXIT\r\n");
  EXPECT_EQ(FormatUrlLine(std::string("a\0b", 3)), "URL a b\r\n");
  const std::string line = FormatUrlLine(std::string(20000, 'u'));
  EXPECT_EQ(line, "URL " + std::string(9993, 'u') + "\r\n");
  EXPECT_EQ(FormatUrlLine(std::string(9993, 'v')).size(), 9999u);
}
