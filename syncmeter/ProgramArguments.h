#pragma once
// syncmeter's command line: nothing (listen on port 1000, as when started by
// hand) or "--port N" / "--port=N" (N from 0 to 65535; 0 picks a free port,
// as the converter asks). Anything else is a mistake that opens no window.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quon::syncmeter {

inline constexpr std::string_view kUsageLine =
    "syncmeter: usage: syncmeter [--port N]  (N from 0 to 65535, 0 picks a free port)\n";
// The exit status after the usage line.
inline constexpr int kUsageExitStatus = 2;
// The exit status when the port cannot be listened on (taken, not allowed).
inline constexpr int kCannotListenExitStatus = 1;

// The port to listen on, from the arguments after the program's name;
// nullopt for an unknown argument, a missing value or a bad number.
std::optional<std::uint16_t> ListeningPortFromArguments(std::span<const std::string_view> arguments);

}  // namespace quon::syncmeter
