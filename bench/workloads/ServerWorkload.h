#pragma once
// The built-in server and its local origin as bench/server_bench and
// bench/server_load run them, and the request a handheld's viewer sends.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"

namespace quon::workload {

// Starts the built-in server on a port the system chooses: that port, or 0
// when the server did not start. Server_stop ends it.
std::uint16_t StartServer();

// The QHTTP request the converter's own client sends for `address`
// (viewer 5.2, every colour depth, no device id); throws when the address
// is too long for its request line.
std::string QhttpRequest(const std::string& address);

// bench/server_bench_origin.py serving `folder` on 127.0.0.1 over HTTP/1.1
// until the object ends.
class PageOrigin {
 public:
  explicit PageOrigin(const std::filesystem::path& folder);

  // "http://127.0.0.1:<port>/", or empty when the origin did not start.
  const std::string& Base() const { return base_; }

 private:
  quon::testing::ChildProcess process_;
  std::string base_;
};

}  // namespace quon::workload
