// syncmeter's command line: nothing, "--port N" and "--port=N" start it;
// anything else is refused.
#include "syncmeter/ProgramArguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

using quon::syncmeter::ListeningPortFromArguments;

TEST(SyncMeterArguments, OnlyThePortOptionIsTaken) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {{}, 1000},
      {{"--port", "0"}, 0},
      {{"--port", "2000"}, 2000},
      {{"--port=65535"}, 65535},
      {{"--port", "1", "--port=7"}, 7},
      {{"--help"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"--port", "2000", "--verbose"}, std::nullopt},
      {{"extra"}, std::nullopt},
      {{"--port"}, std::nullopt},
      {{"--port="}, std::nullopt},
      {{"--portx=1"}, std::nullopt},
      {{"--port", "65536"}, std::nullopt},
      {{"--port", "-1"}, std::nullopt},
      {{"--port", "12ab"}, std::nullopt},
      {{""}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListeningPortFromArguments(c.arguments), c.port) << ::testing::PrintToString(c.arguments);
  }
}
