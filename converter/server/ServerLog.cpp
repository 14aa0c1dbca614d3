/*
 * Appends formatted lines to the request and answer logs inside the server folder. Each Append
 * formats first, then opens, writes and closes the file under one shared lock. ServerFolder
 * derives the folder from the environment on every call, creating it when missing. EscapeLogText
 * and AnswerLogLine keep an address to a single log line.
 */
#include "converter/server/ServerLog.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/log/Log.h"

namespace quon {
namespace {

// One lock for both files; static, so a restart of the server never
// re-initialises it while an old thread may hold it.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

void Append(const char* fileName, const char* format, std::va_list args) {
  // Formatting happens before the lock, so the lock covers only the file work.
  const std::string line = log::FormatText(format, args);

  const std::filesystem::path folder = ServerFolder();
  const std::lock_guard<std::mutex> guard(LogLock());
  // "e": close-on-exec, so programs the converter starts do not inherit it.
  std::FILE* file = folder.empty() ? nullptr : std::fopen((folder / fileName).c_str(), "ae");
  if (file == nullptr) {
    log::Console("cannot write into log file\n");
    return;
  }
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

}  // namespace

std::filesystem::path ServerFolder() {
  std::filesystem::path base;
  // A relative XDG_STATE_HOME is ignored and HOME is used instead.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    return {};
  }
  const std::filesystem::path folder = base / "quonconverter" / "server";
  std::error_code ec;
  // An existing folder keeps its mode; chmod runs only when the folder was missing, even if
  // creating it failed.
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
  }
  // The path is returned even when creation failed; Append's fopen then fails and prints its
  // console line.
  return folder;
}

void Log_request(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Append("logfile.txt", format, args);
  va_end(args);
}

void Log_response(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Append("logfile_out.txt", format, args);
  va_end(args);
}

std::string EscapeLogText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Control bytes and DEL become lowercase hex escapes: a line feed gives "\x0a". Bytes 0x80 and
    // above pass unchanged.
    if (c < 0x20 || c == 0x7F) {
      escaped += "\\x";
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    } else {
      escaped += ch;
    }
  }
  return escaped;
}

std::string AnswerLogLine(std::string_view address, int status, bool bodyFailed) {
  std::string line = "Url: \"" + EscapeLogText(address);
  line += "\"    Status: " + std::to_string(status);
  if (bodyFailed) line += " (send of body failed)";
  line += '\n';
  return line;
}

void Log_answer(std::string_view address, int status, bool bodyFailed) {
  // The line goes through "%s", so a '%' in the address is never read as a format directive.
  Log_response("%s", AnswerLogLine(address, status, bodyFailed).c_str());
}

}  // namespace quon
