/*
 * Reads and builds the protocol's text lines. LineAssembler takes bytes one at a time and says
 * when a line is complete. ParseInterfaceLine then reads that line, and the URL text it returns is
 * a view into the line. ParseClampedInt reads the POSITION and RANGE numbers, and FormatUrlLine
 * builds the URL line the converter sends.
 */
#include "platform/syncmeter/InterfaceLine.h"

#include <climits>
#include <cstdint>

#include "platform/syncmeter/syncmeter_protocol.h"

namespace quon::syncmeter {

bool LineAssembler::Push(char byte) {
  // A finished line stays available until the next byte arrives and starts a new one.
  if (complete_) Reset();
  line_.push_back(byte);
  const std::size_t n = line_.size();
  if (n >= 2) {
    const char a = line_[n - 2], b = line_[n - 1];
    // The line end is checked before the length limit, e.g. "EXIT\r\n" leaves "EXIT".
    if ((a == '\r' && b == '\n') || (a == '\n' && b == '\r')) {
      line_.resize(n - 2);
      complete_ = true;
      return true;
    }
  }
  // With a buffer of 1000, a line is cut at 999 bytes and kept exactly as read.
  if (n >= limit_) complete_ = true;
  return complete_;
}

int ParseClampedInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping past INT_MAX + 1 keeps the 64-bit value from overflowing, and INT_MAX + 1 itself is
    // allowed so that "-2147483648" gives INT_MIN; "99999999999" stops early and clamps to
    // INT_MAX.
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) break;  // already clamped either way
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

InterfaceCommand ParseInterfaceLine(std::string_view line) {
  InterfaceCommand command;
  if (line.empty()) return command;
  if (line.front() == '\n') line.remove_prefix(1);
  const auto after = [&line](std::string_view keyword) {
    // Skips the keyword and the one character after it: "POSITION 42" gives "42", while a bare
    // "POSITION" gives empty text, which reads as 0.
    return line.size() > keyword.size() ? line.substr(keyword.size() + 1) : std::string_view();
  };
  if (line.starts_with(kPositionKeyword)) {
    command.kind = InterfaceCommandKind::kPosition;
    command.number = ParseClampedInt(after(kPositionKeyword));
  } else if (line.starts_with(kRangeKeyword)) {
    command.kind = InterfaceCommandKind::kRange;
    command.number = ParseClampedInt(after(kRangeKeyword));
  } else if (line.starts_with(kUrlKeyword)) {
    command.kind = InterfaceCommandKind::kUrl;
    command.text = after(kUrlKeyword);
  } else if (line.starts_with(kExitKeyword)) {
    command.kind = InterfaceCommandKind::kExit;
  } else {
    command.kind = InterfaceCommandKind::kOther;
  }
  return command;
}

std::string FormatUrlLine(std::string_view url) {
  const std::size_t prefix = kUrlKeyword.size() + 1;
  // The buffer also holds the line end and a terminator.
  const std::size_t room = kClientSendBuffer - prefix - kLineEnd.size() - 1;
  if (url.size() > room) url = url.substr(0, room);
  std::string line;
  line.reserve(prefix + url.size() + kLineEnd.size());
  line.append(kUrlKeyword).push_back(' ');
  for (char c : url) line.push_back(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);
  line.append(kLineEnd);
  return line;
}

}  // namespace quon::syncmeter
