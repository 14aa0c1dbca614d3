#pragma once
// The server's log files: "logfile.txt" (one line per request, off in the
// converter) and "logfile_out.txt" (one line per answer). They live in the
// server folder ${XDG_STATE_HOME:-~/.local/state}/quonconverter/server/.
// Every line is appended under one lock (open, append, close), so lines of
// different threads never interleave; when the file cannot be opened,
// "cannot write into log file\n" goes to stdout instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace quon {

// The server folder (made 0700 when missing). Empty path when no home is known.
std::filesystem::path ServerFolder();

void Log_request(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log_response(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text with its control bytes written as \xNN, so a line stays one line.
std::string EscapeLogText(std::string_view text);

// The answer line for an address and status, control bytes of the address
// written as \xNN:  Url: "<address>"    Status: <status>[ (send of body failed)]
std::string AnswerLogLine(std::string_view address, int status, bool bodyFailed);
void Log_answer(std::string_view address, int status, bool bodyFailed);

}  // namespace quon
