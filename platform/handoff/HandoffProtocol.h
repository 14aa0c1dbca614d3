#pragma once
// The hand-off line protocol over the per-user socket
// $XDG_RUNTIME_DIR/quonconverter/handoff (/tmp/quonconverter-<uid>/handoff
// when the session has no runtime folder):
//   request  "URL <address>\n"   (UTF-8; the browser helper's page)
//            "ARGS <arg> ...\n"  (a second start's arguments, each
//                                 percent-encoded: no blank or control byte)
//   reply    "OK\n"  once the window took the address or the arguments
//            "ERR\n" when it was refused or the window did not answer in time
// Only peers of our own uid are served. The program that serves the socket
// holds an exclusive lock on "handoff.lock" beside it; only the holder binds
// or removes the socket.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/UniqueFd.h"

namespace quon::handoff {

inline constexpr char kRequestPrefix[] = "URL ";
inline constexpr char kArgumentsRequest[] = "ARGS";
inline constexpr char kLockFileName[] = "handoff.lock";
inline constexpr char kReplyOk[] = "OK\n";
inline constexpr char kReplyError[] = "ERR\n";
// Longest request line, "URL " and '\n' included.
inline constexpr std::size_t kMaxLineBytes = 16384;
// Longest address a sender hands over, in bytes as sent: the longest the
// converter's fetch can carry ("GET <address> HTTP/1.1" in 4999 bytes). The
// receiver takes longer lines, but the browser helper refuses such addresses
// on every path rather than cut them.
inline constexpr std::size_t kMaxAddressBytes = 4986;
// A second start's "ARGS -c -a <address>" fits even with every byte escaped.
static_assert(kMaxLineBytes > sizeof("ARGS -c -a \n") + 3 * kMaxAddressBytes);
inline constexpr std::chrono::milliseconds kReadTimeout{2000};
// How long a sender waits for the socket of a converter that is starting
// (it may still be loading its pages, on a busy machine slowly), and how
// often it looks again meanwhile.
inline constexpr std::chrono::milliseconds kStartingConverterWait{20000};
inline constexpr std::chrono::milliseconds kSocketPoll{25};

// The socket path: in XDG_RUNTIME_DIR when it is set and absolute, else in a
// per-user folder of /tmp (fixed rather than $TMPDIR, so that a program the
// browser starts and one the desktop starts find the same socket). Nullopt
// when the path would not fit a socket address.
std::optional<std::filesystem::path> DefaultSocketPath();

// An address the window may take: not empty, no control characters.
bool IsAcceptableAddress(std::string_view address);

struct HandoffRequest {
  enum class Kind { kAddress, kArguments };
  Kind kind = Kind::kAddress;
  std::string address;                 // kAddress
  std::vector<std::string> arguments;  // kArguments, in order, none empty
};

// One request line (without its '\n'), or nullopt when it is neither a
// valid "URL" nor a valid "ARGS" request.
std::optional<HandoffRequest> ParseRequest(std::string_view line);

// The "ARGS" request line for `arguments` (without its '\n'); nullopt when
// an argument is empty or holds a NUL, or the line would be over
// kMaxLineBytes.
std::optional<std::string> FormatArgumentsRequest(const std::vector<std::string>& arguments);

// Makes sure `folder` is ours alone: creates it with mode 0700, or accepts an
// existing one only when it is a real directory (not a link) owned by us with
// no group or other permissions.
bool PrepareSocketFolder(const std::filesystem::path& folder);

// Opens "handoff.lock" beside `socketPath`, creating it (mode 0600, never
// through a link); not locked yet. Invalid on failure.
net::UniqueFd OpenLockFile(const std::filesystem::path& socketPath);

}  // namespace quon::handoff
