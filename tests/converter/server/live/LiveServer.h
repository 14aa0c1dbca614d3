#pragma once
// Helpers for tests that run the real server on 127.0.0.1, on a port the
// system chooses: a QHTTP exchange over a real connection, the process's descriptor and thread
// counts, and a fixture that gives each test its own server folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace quon::testing {

// Starts the server for a test, on a port the system chooses.
int StartServer();

// A connection to the running server, or to 127.0.0.1:port; -1 when it
// cannot be made.
int ConnectToServer();
int ConnectToPort(std::uint16_t port);

// Connections that send nothing, each one waiting for its header in the
// server before the next is opened.
std::vector<int> OpenIdleConnections(int count);

// Everything that arrives on fd until the server closes, or `limit` passes.
std::string ReadUntilClosed(int fd, std::chrono::milliseconds limit);

// Sends `request` on a new connection and returns the whole answer ("" when
// the connection is refused or closed without one).
std::string Exchange(const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(30));

// A request as the converter's own client writes it (lines end in "\n\r").
std::string ViewerRequest(const std::string& address, const std::vector<std::string>& extraLines = {});

int OpenDescriptorCount();
int ThreadCount();
// Threads a sanitizer runtime keeps once any thread has been started.
int SanitizerThreads();

// Polls `done` until it holds or `limit` passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

class LiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path ServerFolderPath() const;
  std::vector<std::string> AnswerLog() const;

  TempFolder state_;
  ScopedEnv stateHome_{"XDG_STATE_HOME", state_.path().c_str()};
};

}  // namespace quon::testing
