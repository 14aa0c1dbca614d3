#pragma once
// The progress-window protocol between the converter and syncmeter: one TCP
// connection on 127.0.0.1, ASCII lines ending in "\r\n" (readers also accept
// "\n\r"). Shared by both ends so no keyword, reply or limit is written twice.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quon::syncmeter {

// The port syncmeter listens on when started by hand; the converter starts
// it with "--port 0" and reads the chosen port from its first stdout line.
inline constexpr std::uint16_t kDefaultPort = 1000;
inline constexpr std::string_view kPortOption = "--port";
inline constexpr std::string_view kListeningPrefix = "LISTENING ";
// Followed by the converter's main window as a decimal X window id: the
// progress window is kept above it, as a window of the converter's own would be.
inline constexpr std::string_view kOwnerOption = "--owner";

// Lines to syncmeter ("RANGE %i", "POSITION %i", "URL %s", "EXIT").
inline constexpr std::string_view kRangeKeyword = "RANGE";
inline constexpr std::string_view kPositionKeyword = "POSITION";
inline constexpr std::string_view kUrlKeyword = "URL";
inline constexpr std::string_view kExitKeyword = "EXIT";
inline constexpr std::string_view kLineEnd = "\r\n";

// Lines from syncmeter.
inline constexpr std::string_view kOkReply = "OK\r\n";
inline constexpr std::string_view kCancelReply = "CANCEL\r\n";
inline constexpr std::string_view kCancelKeyword = "CANCEL";

// Line buffers: a line holds at most size - 1 bytes; a longer one is cut there
// and its rest read as the next line.
inline constexpr std::size_t kMeterLineBuffer = 20000;
inline constexpr std::size_t kClientLineBuffer = 1000;
// A whole line the converter sends, line end and terminator included; a URL
// longer than fits is cut.
inline constexpr std::size_t kClientSendBuffer = 10000;

using std::chrono::milliseconds;
// syncmeter: the longest wait for the next byte of a line; also how late Stop
// is noticed while the converter says nothing.
inline constexpr milliseconds kMeterReadTimeout{1000};
inline constexpr milliseconds kAcceptPoll{100};
// Both ends: how long a closing side waits for its peer to close too.
inline constexpr milliseconds kDrainLimit{2000};
// Converter: how long it waits for the LISTENING line, how often its watcher
// checks for an end request, how long one line may wait for syncmeter to read.
inline constexpr milliseconds kListeningWait{10000};
inline constexpr milliseconds kWatchPoll{100};
inline constexpr milliseconds kSendTimeout{5000};
inline constexpr milliseconds kReapWait{2000};

}  // namespace quon::syncmeter
