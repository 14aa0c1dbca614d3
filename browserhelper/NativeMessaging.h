#pragma once
// The browsers' native-messaging framing on standard input and output: each
// message is a 32-bit length in native byte order followed by that many bytes
// of UTF-8 JSON.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quon::browserhelper {

// Browsers may send up to 4 GB; the helper's messages are small, so anything
// longer is refused before a byte of it is stored.
inline constexpr std::uint32_t kMaxIncomingMessage = 1024 * 1024;
// The browsers' own limit on what a host sends.
inline constexpr std::size_t kMaxOutgoingMessage = 1024 * 1024;

enum class FrameStatus {
  kMessage,    // `message` holds one whole message
  kEnd,        // the browser closed the channel between messages
  kTruncated,  // the channel ended inside a message
  kTooLarge,   // the length is over kMaxIncomingMessage
  kReadError,
};

FrameStatus ReadMessage(int fd, std::string& message);

// Writes one whole message (length and bytes); false on a failed write or a
// message over kMaxOutgoingMessage.
bool WriteMessage(int fd, std::string_view message);

}  // namespace quon::browserhelper
