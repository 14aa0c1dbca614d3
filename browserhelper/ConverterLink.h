#pragma once
// How the helper reaches a running converter.

#include <chrono>
#include <string>

namespace quon::browserhelper {

enum class LinkResult {
  kNotRunning,  // no converter listens: the caller may start one
  kDelivered,   // the converter took the address
  kNoReply,     // a converter was found but did not take it in time
  kTooLong,     // a converter was found; the address is over the limit and was not sent
};

class IConverterLink {
 public:
  virtual ~IConverterLink() = default;
  // Hands one address (already encoded) to a running converter; while none
  // listens yet, looks again for up to `waitForConverter` (one that was just
  // started may still be on its way).
  virtual LinkResult Deliver(const std::string& address, std::chrono::milliseconds waitForConverter) = 0;
};

}  // namespace quon::browserhelper
