#pragma once
// How library code prints. Two kinds of lines, one rule each:
// - console lines, the program's own running commentary ("server ready\n"),
//   go to stdout exactly as given;
// - diagnostics, reports of what went wrong, go to stderr, and every line
//   there starts with the program's name and ": ", so a user who started
//   several of our programs from one terminal sees whose line it is.
// Each call writes its whole text in one piece and flushes it, so lines from
// several threads never interleave and none is held back when the program
// ends abruptly.

#include <cstdarg>
#include <string>
#include <string_view>

namespace quon::log {

void Console(std::string_view text);
void ConsoleF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleV(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

void Diagnostic(std::string_view text);
void DiagnosticF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text a printf format makes of its arguments.
std::string FormatText(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

// `text` with "<program>: " before each of its lines that is not empty.
std::string WithProgramPrefix(std::string_view text);

}  // namespace quon::log
