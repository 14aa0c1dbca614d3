/*
 * Reads and writes length-prefixed frames on raw descriptors. Short reads and writes are looped
 * over, and EINTR is retried.
 */
#include "browserhelper/NativeMessaging.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quon::browserhelper {
namespace {

// Reads exactly `size` bytes; returns how many arrived before the end, or -1.
long ReadFully(int fd, char* data, std::size_t size) {
  // A short count is returned rather than an error at end of input, so ReadMessage can tell a
  // close before any byte from a cut message.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

bool WriteFully(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FrameStatus ReadMessage(int fd, std::string& message) {
  message.clear();
  char header[4];
  const long got = ReadFully(fd, header, sizeof(header));
  if (got < 0) return FrameStatus::kReadError;
  if (got == 0) return FrameStatus::kEnd;
  // For example, 2 header bytes and then end of input gives kTruncated.
  if (got < static_cast<long>(sizeof(header))) return FrameStatus::kTruncated;
  std::uint32_t length = 0;
  // The length is copied in host byte order, as the framing requires.
  std::memcpy(&length, header, sizeof(length));
  // The check comes before the resize, so a huge length never allocates.
  if (length > kMaxIncomingMessage) return FrameStatus::kTooLarge;
  message.resize(length);
  const long body = ReadFully(fd, message.data(), length);
  if (body < 0) return FrameStatus::kReadError;
  // A zero length reads nothing and returns kMessage with an empty message.
  if (body < static_cast<long>(length)) return FrameStatus::kTruncated;
  return FrameStatus::kMessage;
}

bool WriteMessage(int fd, std::string_view message) {
  if (message.size() > kMaxOutgoingMessage) return false;
  const auto length = static_cast<std::uint32_t>(message.size());
  char header[4];
  std::memcpy(header, &length, sizeof(header));
  return WriteFully(fd, header, sizeof(header)) && WriteFully(fd, message.data(), message.size());
}

}  // namespace quon::browserhelper
