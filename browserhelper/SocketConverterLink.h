#pragma once
// Reaches a running converter through its hand-off socket: a successful
// connect means a converter runs; the address then goes over whole or not
// at all, and its "OK" is awaited for a bounded time, so a stuck converter
// cannot hang the browser.

#include <chrono>
#include <filesystem>
#include <optional>

#include "browserhelper/ConverterLink.h"

namespace quon::browserhelper {

inline constexpr std::chrono::milliseconds kReplyTimeout{10000};

class SocketConverterLink : public IConverterLink {
 public:
  // No socket path (none can be had in this session) means no converter runs.
  explicit SocketConverterLink(std::optional<std::filesystem::path> socketPath,
                               std::chrono::milliseconds replyTimeout = kReplyTimeout);

  LinkResult Deliver(const std::string& address, std::chrono::milliseconds waitForConverter) override;

 private:
  std::optional<std::filesystem::path> socketPath_;
  std::chrono::milliseconds replyTimeout_;
};

}  // namespace quon::browserhelper
