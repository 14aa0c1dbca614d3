/*
 * Tests the server's two log files. Log_answer appends one line per answer to logfile_out.txt, and
 * Log_request appends printf-style text to logfile.txt. Before each test the fixture points
 * XDG_STATE_HOME at a temporary folder for this process, so ServerFolder resolves below it and
 * both files start absent. Lines reads a file back from that same folder. The tests cover the
 * exact answer-line format with control bytes escaped, the folder's owner-only mode, the message
 * printed when the file cannot be opened, and a hundred concurrent writers each leaving one whole
 * line.
 */
#include "converter/server/ServerLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quon;
namespace fs = std::filesystem;

class ServerLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid suffix keeps test processes that run side by side apart, and remove_all clears
    // anything an earlier run with the same pid left behind.
    root_ = fs::temp_directory_path() / ("quon_log_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The final 1 overwrites any XDG_STATE_HOME inherited from the environment.
    setenv("XDG_STATE_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing when removal fails.
    fs::remove_all(root_, ec);
  }
  std::vector<std::string> Lines(const char* name) {
    // A missing file leaves the stream failed, so the result is simply empty.
    std::ifstream in(ServerFolder() / name);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  fs::path root_;
};

TEST_F(ServerLogTest, AnswerLinesAndFolder) {
  Log_answer("http://h/a", 200, false);
  // The newline and 0x01 byte in this address are expected back as \x0a and \x01, so one answer
  // stays on one line. The true flag adds '(send of body failed)' after the status.
  Log_answer("http://h/b\n\x01", 404, true);
  const auto lines = Lines("logfile_out.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Url: \"http://h/a\"    Status: 200");
  EXPECT_EQ(lines[1], "Url: \"http://h/b\\x0a\\x01\"    Status: 404 (send of body failed)");
  // The folder is $XDG_STATE_HOME/quonconverter/server, created with mode 0700.
  EXPECT_EQ(ServerFolder(), root_ / "quonconverter" / "server");
  struct stat st{};
  ASSERT_EQ(stat(ServerFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The newline in the format ends the single line read back.
  Log_request("GET %s\n", "/x");
  EXPECT_EQ(Lines("logfile.txt"), std::vector<std::string>{"GET /x"});
}

TEST_F(ServerLogTest, UnwritableFilePrintsAMessage) {
  // A folder in the file's place cannot be opened for appending, even by root
  // (for whom mode 000 would not stop anything).
  fs::create_directories(ServerFolder() / "logfile_out.txt");
  testing::internal::CaptureStdout();
  Log_answer("http://h/", 200, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot write into log file\n");
}

TEST_F(ServerLogTest, ConcurrentAnswersNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 100; ++t) {
    // Each thread writes a 200-character run of one letter and uses its own index as the status,
    // so a torn write would break either a run or the set of distinct statuses.
    threads.emplace_back([t] { Log_answer("http://h/" + std::string(200, static_cast<char>('a' + t % 26)), t, false); });
  }
  for (auto& th : threads) th.join();
  const auto lines = Lines("logfile_out.txt");
  ASSERT_EQ(lines.size(), 100u);
  std::set<int> statuses;
  for (const auto& l : lines) {
    const std::size_t pos = l.find("\"    Status: ");
    ASSERT_NE(pos, std::string::npos) << l;
    const char c = l[15];
    EXPECT_EQ(l.substr(15, 200), std::string(200, c));
    // pos + 13 skips the 13-character marker (quote, four blanks, 'Status: ') to reach the number.
    statuses.insert(std::stoi(l.substr(pos + 13)));
  }
  EXPECT_EQ(statuses.size(), 100u);
}

}  // namespace
