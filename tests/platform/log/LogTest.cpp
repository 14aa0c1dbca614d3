/*
 * Checks the log calls: Diagnostic and DiagnosticF write to stderr with the program's name before
 * every line, Console and ConsoleF write to stdout unchanged. Formatted text must come out whole
 * however long, and lines written from many threads at once must never mix.
 */
#include "platform/log/Log.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quon::log {
namespace {

// program_invocation_short_name is glibc's base name of the running program, so the prefix reads
// "name: ".
const std::string kProgram = std::string(program_invocation_short_name) + ": ";

TEST(LogTest, EveryLineOnStderrStartsWithTheProgramsName) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // A prefix goes at the start of the text and after each newline that has more text following; a
  // leading newline stays bare, a line without an ending still gets its prefix, and empty text
  // stays empty.
  const Case cases[] = {
      {"cannot write x\n", kProgram + "cannot write x\n"},
      {"no line end", kProgram + "no line end"},
      {"\nreceived EXIT interface request\n", "\n" + kProgram + "received EXIT interface request\n"},
      {"one\ntwo\n", kProgram + "one\n" + kProgram + "two\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // WithProgramPrefix gives the text that Diagnostic then writes, so both must agree on every
    // case.
    EXPECT_EQ(WithProgramPrefix(c.text), c.expected);
    testing::internal::CaptureStderr();
    Diagnostic(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
  testing::internal::CaptureStderr();
  DiagnosticF("cannot write %s: %s\n", "/x", "No space left on device");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kProgram + "cannot write /x: No space left on device\n");
}

TEST(LogTest, ConsoleLinesGoToStdoutAsTheyAre) {
  testing::internal::CaptureStdout();
  Console("server ready\n");
  ConsoleF("content length was %d bytes, converted to %zu bytes\n", 12, std::size_t{7});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "server ready\ncontent length was 12 bytes, converted to 7 bytes\n");
}

TEST(LogTest, LongFormattedTextsAreWhole) {
  // 100000 characters would be cut short by any fixed-size formatting buffer.
  const std::string address(100'000, 'a');
  testing::internal::CaptureStdout();
  ConsoleF("received QHTTP request. URL: %s\n", address.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "received QHTTP request. URL: " + address + "\n");
}

// 16 threads each write 20 lines of 5000 copies of their own letter; any mixing would show as a
// wrong length or a second letter in one line.
TEST(LogTest, LinesFromManyThreadsNeverInterleave) {
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t] {
      const std::string line(5000, static_cast<char>('a' + t));
      for (int i = 0; i < 20; ++i) DiagnosticF("%s\n", line.c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string out = testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t start = 0; start < out.size(); ++lines) {
    const std::size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    // Each line is exactly the prefix plus 5000 characters.
    ASSERT_EQ(line.size(), kProgram.size() + 5000);
    EXPECT_EQ(line.substr(0, kProgram.size()), kProgram);
    // Past the prefix, the whole line is one repeated letter.
    EXPECT_EQ(line.find_first_not_of(line.back(), kProgram.size()), std::string::npos);
    start = end + 1;
  }
  // 16 threads times 20 lines gives 320 lines.
  EXPECT_EQ(lines, 16u * 20u);
}

}  // namespace
}  // namespace quon::log
