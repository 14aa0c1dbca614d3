#pragma once
// syncmeter's command line: nothing (listen on port 1000, as when started by
// hand), "--port N" / "--port=N" (N from 0 to 65535; 0 picks a free port, as
// the converter asks) and "--owner W" / "--owner=W" (W the converter's window
// the progress window stays above, a decimal X window id). Anything else is a
// mistake that opens no window.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quon::syncmeter {

inline constexpr std::string_view kUsageLine =
    "syncmeter: usage: syncmeter [--port N] [--owner WINDOW]  (N from 0 to 65535, 0 picks a free port)\n";
// The exit status after the usage line.
inline constexpr int kUsageExitStatus = 2;
// The exit status when the port cannot be listened on (taken, not allowed).
inline constexpr int kCannotListenExitStatus = 1;

struct ProgramArguments {
  std::uint16_t port = 0;
  // 0: no owner, the window is stacked as the window manager likes.
  std::uint64_t ownerWindow = 0;

  bool operator==(const ProgramArguments&) const = default;
};

// The arguments after the program's name; nullopt for an unknown argument, a
// missing value or a bad number. A repeated option counts with its last value.
std::optional<ProgramArguments> ParseProgramArguments(std::span<const std::string_view> arguments);

}  // namespace quon::syncmeter
