/*
 * Writes console text to stdout and diagnostics to stderr, each with one fwrite followed by a
 * flush; the printf-style variants first build a string through FormatText.
 */
#include "platform/log/Log.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>

namespace quon::log {
namespace {

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string FormatText(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  // A null buffer makes vsnprintf only measure; it consumes the list it gets, hence the copy,
  // leaving args for the real write.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error (negative) and an empty result both give an empty string.
  if (length <= 0) return {};
  // One extra byte for the terminator vsnprintf writes, removed again by pop_back.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  return text;
}

void Console(std::string_view text) { Write(stdout, text); }

void ConsoleV(const char* format, std::va_list args) { Console(FormatText(format, args)); }

void ConsoleF(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  ConsoleV(format, args);
  va_end(args);
}

std::string WithProgramPrefix(std::string_view text) {
  // The name the program was started under, without its folder: the name a
  // user typed or sees in `ps`.
  const std::string_view program = program_invocation_short_name;
  std::string out;
  out.reserve(text.size() + program.size() + 2);
  bool lineStart = true;
  for (const char c : text) {
    // The prefix goes before the first character of each non-empty line, e.g. "a\n\nb" becomes "p:
    // a\n\np: b".
    if (lineStart && c != '\n') {
      out += program;
      out += ": ";
    }
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

void Diagnostic(std::string_view text) { Write(stderr, WithProgramPrefix(text)); }

void DiagnosticF(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  Diagnostic(text);
}

}  // namespace quon::log
