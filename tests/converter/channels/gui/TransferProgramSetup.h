#pragma once
// What every windowed test of the URL page's transfers sets up before its
// converter starts: the program's per-user places in `work`, the built-in
// server on a free port (not on the 23876 of a converter the user may be
// running), and syncmeter found beside the program, else on PATH.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "converter/channels/QhttpClient.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "tests/support/WxGuiTest.h"

namespace quon::testing::gui {

// False (and a line on stderr) when `hotsyncUser`, if given, cannot be made.
inline bool SetUpTransferProgram(const std::filesystem::path& work, const char* hotsyncUser = nullptr) {
  SetUpProgramEnvironment(work);
  QHTTPClient_SetBuiltInServerPort(0);
  const std::string path =
      std::filesystem::path(SYNCMETER_PROGRAM).parent_path().string() + ":" + std::getenv("PATH");
  ::setenv("PATH", path.c_str(), 1);
  if (hotsyncUser == nullptr) return true;
  std::string error;
  if (!hotsync::AddHotSyncUser(work / "hotsync", hotsyncUser, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace quon::testing::gui
