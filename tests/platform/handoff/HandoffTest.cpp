#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/handoff/HandoffClient.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/handoff/HandoffServer.h"
#include "platform/handoff/UnixSocket.h"

namespace fs = std::filesystem;
namespace ho = quon::handoff;

namespace {

class HandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = fs::temp_directory_path() / ("quon-handoff-" + std::to_string(getpid()));
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    auto path = ho::DefaultSocketPath();
    ASSERT_TRUE(path);
    socket_ = *path;
  }
  void TearDown() override { fs::remove_all(runtime_); }

  ho::HandoffServer::Handler Recorder() {
    return [this](const std::string& address) {
      std::lock_guard lock(mutex_);
      received_.push_back(address);
      return true;
    };
  }

  fs::path runtime_;
  fs::path socket_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

TEST_F(HandoffTest, LongAddressesArriveWholeAndOkComesAfterTheHandler) {
  ho::HandoffServer server;
  std::atomic<bool> handled{false};
  ASSERT_EQ(server.Start(socket_,
                         [&](const std::string& a) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(50));
                           Recorder()(a);
                           handled = true;
                           return true;
                         }),
            ho::HandoffServer::StartResult::kListening);
  EXPECT_EQ(fs::path(socket_).parent_path(), runtime_ / "quonconverter");
  EXPECT_EQ(fs::status(socket_.parent_path()).permissions(), fs::perms::owner_all);

  const std::string a255 = "http://example.com/" + std::string(255 - 19, 'a');
  const std::string a4000 = "http://example.com/" + std::string(4000 - 19, 'b') ;
  EXPECT_EQ(ho::SendAddress(socket_, a255), ho::SendResult::kAccepted);
  EXPECT_TRUE(handled);
  EXPECT_EQ(ho::SendAddress(socket_, a4000), ho::SendResult::kAccepted);
  EXPECT_EQ(ho::SendAddress(socket_, "http://x/y z é"), ho::SendResult::kAccepted);
  std::lock_guard lock(mutex_);
  ASSERT_EQ(received_.size(), 3u);
  EXPECT_EQ(received_[0], a255);
  EXPECT_EQ(received_[1], a4000);
  EXPECT_EQ(received_[2], "http://x/y z é");
}

TEST_F(HandoffTest, BadLinesAreRefusedWithoutCallingTheHandler) {
  ho::HandoffServer server;
  ASSERT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kListening);
  EXPECT_EQ(ho::SendAddress(socket_, "http://a\rb"), ho::SendResult::kRefused);
  EXPECT_EQ(ho::SendAddress(socket_, ""), ho::SendResult::kRefused);
  EXPECT_EQ(ho::SendAddress(socket_, std::string(9000, 'x')), ho::SendResult::kRefused);
  // Another verb.
  const int fd = ho::ConnectUnix(socket_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(ho::SendAll(fd, "GET http://x\n"));
  std::string reply;
  EXPECT_TRUE(ho::ReadLine(fd, reply, 16, std::chrono::milliseconds(2000)));
  EXPECT_EQ(reply, "ERR");
  ::close(fd);
  // A refusing window.
  server.Stop();
  ASSERT_EQ(server.Start(socket_, [](const std::string&) { return false; }),
            ho::HandoffServer::StartResult::kListening);
  EXPECT_EQ(ho::SendAddress(socket_, "http://ok"), ho::SendResult::kRefused);
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(received_.empty());
}

TEST_F(HandoffTest, SecondServerDefersAndStaleSocketIsRecovered) {
  {
    ho::HandoffServer first;
    ASSERT_EQ(first.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kListening);
    ho::HandoffServer second;
    EXPECT_EQ(second.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kOtherInstance);
    second.Stop();  // must not remove the first one's socket
    EXPECT_EQ(ho::SendAddress(socket_, "http://still"), ho::SendResult::kAccepted);
  }
  EXPECT_FALSE(fs::exists(socket_));
  EXPECT_EQ(ho::SendAddress(socket_, "http://none"), ho::SendResult::kNoServer);

  // A socket file nobody listens on, as a crashed instance leaves it.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(socket_));
  ho::HandoffServer server;
  EXPECT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kListening);
  EXPECT_EQ(ho::SendAddress(socket_, "http://after"), ho::SendResult::kAccepted);
}

TEST_F(HandoffTest, UnsafeFolderMeansNoListener) {
  fs::create_directories(socket_.parent_path());
  ::chmod(socket_.parent_path().c_str(), 0755);
  ho::HandoffServer server;
  EXPECT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kUnavailable);
  fs::remove(socket_.parent_path());
  fs::create_directory_symlink(runtime_, socket_.parent_path());
  EXPECT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kUnavailable);
}

TEST_F(HandoffTest, SenderLimitIsCheckedOnlyOnceAProgramListens) {
  ho::HandoffServer server;
  ASSERT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kListening);
  const std::string a255(255, 'a');
  const auto limit = ho::kMaxAddressBytes;
  EXPECT_EQ(ho::SendAddress(socket_, a255 + "b", std::chrono::milliseconds(2000), limit),
            ho::SendResult::kTooLong);
  EXPECT_EQ(ho::SendAddress(socket_, a255, std::chrono::milliseconds(2000), limit),
            ho::SendResult::kAccepted);
  server.Stop();
  EXPECT_EQ(ho::SendAddress(socket_, a255 + "b", std::chrono::milliseconds(2000), limit),
            ho::SendResult::kNoServer);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(received_, std::vector<std::string>{a255});
}

TEST_F(HandoffTest, ListenerThatNeverAcceptsCannotHoldTheSender) {
  // Backlog 0: the first client waits in the queue, the next finds it full.
  fs::create_directories(socket_.parent_path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ho::SendAddress(socket_, "http://a", std::chrono::milliseconds(300)),
            ho::SendResult::kRefused);  // queued, never answered
  EXPECT_EQ(ho::SendAddress(socket_, "http://b", std::chrono::milliseconds(300)),
            ho::SendResult::kRefused);  // queue full
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  ::close(fd);
}

TEST_F(HandoffTest, ListenerOfAnotherUserIsNeverSentAnything) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ::chmod(runtime_.c_str(), 0777);
  const fs::path folder = runtime_ / "other";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  const fs::path path = folder / "handoff";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
      ::_exit(1);
    }
    (void)!::write(ready[1], "r", 1);
    const int client = ::accept(fd, nullptr, nullptr);
    char byte;
    // Reports whether the sender wrote anything before it hung up.
    ::_exit(client >= 0 && ::recv(client, &byte, 1, 0) == 0 ? 0 : 2);
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(ho::SendAddress(path, "http://private"), ho::SendResult::kNoServer);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(HandoffPath, RuntimeDirOrAPrivateFolderInTmp) {
  const std::string fallback = "/tmp/quonconverter-" + std::to_string(::geteuid()) + "/handoff";
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(ho::DefaultSocketPath(), fs::path(fallback));
  setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(ho::DefaultSocketPath(), fs::path(fallback));
  setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(ho::DefaultSocketPath(), fs::path(fallback));
  std::string tooLong(121, 'r');
  tooLong[0] = '/';
  setenv("XDG_RUNTIME_DIR", tooLong.c_str(), 1);
  EXPECT_FALSE(ho::DefaultSocketPath());
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(ho::DefaultSocketPath(), fs::path("/run/user/1000/quonconverter/handoff"));
}

}  // namespace
