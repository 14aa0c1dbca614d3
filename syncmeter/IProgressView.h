#pragma once
// What the protocol engine asks of the progress window. Called from connection
// threads: an implementation that owns windows marshals to its GUI thread.

#include <string_view>

namespace quon::syncmeter {

class IProgressView {
 public:
  virtual ~IProgressView() = default;
  virtual void SetRange(int range) = 0;
  // n >= 0 shows the bar at n; n < 0 shows the animation instead.
  virtual void SetPosition(int position) = 0;
  // The URL line's text as it came (bytes, usually UTF-8).
  virtual void SetURL(std::string_view text) = 0;
  // Asks the program to end; may come more than once and from any thread.
  virtual void EndProgram() = 0;
};

// The "..." sign shows when the text is more than 100 pixels wider than its field.
constexpr bool ShowsEllipsis(int textWidth, int fieldWidth) { return textWidth > fieldWidth + 100; }

}  // namespace quon::syncmeter
