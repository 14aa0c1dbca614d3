// syncmeter's command line: nothing, "--port N" / "--port=N" and
// "--owner W" / "--owner=W" start it; anything else is refused.
#include "syncmeter/ProgramArguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

using quon::syncmeter::ParseProgramArguments;
using quon::syncmeter::ProgramArguments;

// Traced rows: no arguments give port 1000 and owner 0, and "--owner 0" gives the same result. A
// later --port wins (1, then 7, gives 7). The owner must be decimal and at most
// 18446744073709551615, so hex, -1 and one more than that maximum are refused. The port refuses
// 65536, -1, trailing letters, an empty value and a missing value. Names that only start with
// "--port" or "--owner" are refused as well.
TEST(SyncMeterArguments, OnlyThePortAndOwnerOptionsAreTaken) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::optional<ProgramArguments> parsed;
  } cases[] = {
      {{}, ProgramArguments{1000, 0}},
      {{"--port", "0"}, ProgramArguments{0, 0}},
      {{"--port", "2000"}, ProgramArguments{2000, 0}},
      {{"--port=65535"}, ProgramArguments{65535, 0}},
      {{"--port", "1", "--port=7"}, ProgramArguments{7, 0}},
      {{"--port", "0", "--owner", "41943047"}, ProgramArguments{0, 41943047}},
      {{"--owner=18446744073709551615", "--port=5"}, ProgramArguments{5, 18446744073709551615u}},
      {{"--owner", "0"}, ProgramArguments{1000, 0}},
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
      {{"--port", "0", "--owner"}, std::nullopt},
      {{"--owner", "0x2800007"}, std::nullopt},
      {{"--owner", "-1"}, std::nullopt},
      {{"--owner=18446744073709551616"}, std::nullopt},
      {{"--owners=1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseProgramArguments(c.arguments);
    // Whether parsing succeeded is compared first. The fields are compared only when both sides
    // hold a value, so an empty optional is never dereferenced.
    EXPECT_EQ(parsed.has_value(), c.parsed.has_value()) << ::testing::PrintToString(c.arguments);
    if (parsed && c.parsed) {
      EXPECT_EQ(parsed->port, c.parsed->port) << ::testing::PrintToString(c.arguments);
      EXPECT_EQ(parsed->ownerWindow, c.parsed->ownerWindow) << ::testing::PrintToString(c.arguments);
    }
  }
}
