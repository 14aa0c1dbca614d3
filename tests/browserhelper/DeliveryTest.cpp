// The helper against a receiver on a real hand-off socket: what arrives on
// the wire, and when the converter is started instead.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "browserhelper/BrowserHelper.h"
#include "browserhelper/SocketConverterLink.h"
#include "platform/handoff/HandoffProtocol.h"
#include "tests/support/TempFolder.h"

namespace bh = quon::browserhelper;
using namespace std::chrono_literals;

namespace {

class RecordingStarter : public bh::IProcessStarter {
 public:
  bool Start(const std::vector<std::string>& arguments, std::string&) override {
    started.push_back(arguments);
    return true;
  }
  std::vector<std::vector<std::string>> started;
};

// Takes one connection at a time and records every byte the sender wrote
// before it hung up; answers "OK" to a whole line unless told to stay silent.
class RawReceiver {
 public:
  RawReceiver(const std::filesystem::path& path, bool answers) : answers_(answers) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 4) != 0) {
      throw std::runtime_error("cannot listen");
    }
    if (::pipe(stop_) != 0) throw std::runtime_error("cannot make a pipe");
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawReceiver() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  std::vector<std::string> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      ::poll(fds, 2, -1);
      if (fds[1].revents) return;
      const int client = ::accept(fd_, nullptr, nullptr);
      std::string bytes;
      char buffer[512];
      for (;;) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // A silent receiver keeps reading: the sender must give up and hang up.
        if (answers_ && bytes.back() == '\n') break;
      }
      Record(bytes);  // before the answer, so the sender sees it once it returns
      if (answers_ && !bytes.empty()) ::send(client, "OK\n", 3, MSG_NOSIGNAL);
      ::close(client);
    }
  }

  void Record(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    received_.push_back(bytes);
  }

  bool answers_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

class DeliveryTest : public ::testing::Test {
 protected:
  bh::HandOffResult HandOff(const std::string& url) {
    helper_.DocumentComplete(1, url);
    return helper_.HandOff(1);
  }

  quon::testing::TempFolder folder_;
  std::filesystem::path socket_ = folder_ / "handoff";
  bh::SocketConverterLink link_{socket_, 300ms};
  RecordingStarter starter_;
  // Short, so that a converter "started" here that never listens lets the
  // next hand-off start one again soon.
  bh::BrowserHelper helper_{link_, starter_, 1500ms};
};

TEST_F(DeliveryTest, AddressArrivesWholeOrNotAtAll) {
  RawReceiver receiver(socket_, true);
  const std::string longest = "http://example.com/" + std::string(quon::handoff::kMaxAddressBytes - 19, 'a');
  EXPECT_EQ(HandOff(longest), bh::HandOffResult::kDelivered);
  EXPECT_EQ(HandOff(longest + "b"), bh::HandOffResult::kNothing);
  EXPECT_EQ(HandOff("http://a/\"x\"\ny"), bh::HandOffResult::kDelivered);
  EXPECT_EQ(receiver.Received(),
            (std::vector<std::string>{"URL " + longest + "\n", "", "URL http://a/%22x%22%0Ay\n"}));
  EXPECT_TRUE(starter_.started.empty());
}

TEST_F(DeliveryTest, SilentConverterMeansNothingAfterTheTimeoutAndNoStart) {
  RawReceiver receiver(socket_, false);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(HandOff("http://a/"), bh::HandOffResult::kNothing);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 2s);
  EXPECT_TRUE(starter_.started.empty());
}

TEST_F(DeliveryTest, NoListenerOrAStaleSocketFileStartsTheConverter) {
  EXPECT_EQ(HandOff("http://first/"), bh::HandOffResult::kStarted);
  {
    RawReceiver gone(socket_, true);  // leaves its socket file behind
  }
  ASSERT_TRUE(std::filesystem::exists(socket_));
  EXPECT_EQ(HandOff("http://second/"), bh::HandOffResult::kStarted);
  bh::SocketConverterLink noPath(std::nullopt);
  EXPECT_EQ(noPath.Deliver("http://third/", 0ms), bh::LinkResult::kNotRunning);
  ASSERT_EQ(starter_.started.size(), 2u);
  EXPECT_EQ(starter_.started[1], (std::vector<std::string>{"-c", "-a", "http://second/"}));
}

// A burst of clicks with no converter running: the first starts one, the
// next ones wait for its socket instead of starting more, and each address
// arrives there once.
TEST_F(DeliveryTest, HandOffsAfterAStartWaitForTheStartedConverter) {
  class LateStarter : public bh::IProcessStarter {
   public:
    explicit LateStarter(std::filesystem::path socket) : socket_(std::move(socket)) {}
    ~LateStarter() override {
      if (listening_.joinable()) listening_.join();
    }
    bool Start(const std::vector<std::string>& arguments, std::string&) override {
      started.push_back(arguments);
      // A converter takes a while to load before it listens.
      if (!listening_.joinable()) {
        listening_ = std::thread([this] {
          std::this_thread::sleep_for(300ms);
          std::lock_guard lock(mutex);
          receiver = std::make_unique<RawReceiver>(socket_, true);
        });
      }
      return true;
    }
    std::vector<std::vector<std::string>> started;
    std::mutex mutex;
    std::unique_ptr<RawReceiver> receiver;

   private:
    std::filesystem::path socket_;
    std::thread listening_;
  } starter(socket_);
  bh::BrowserHelper helper(link_, starter);
  const std::vector<std::string> urls = {"http://first/", "http://second/", "http://third/"};
  std::vector<bh::HandOffResult> results;
  for (const std::string& url : urls) {
    helper.DocumentComplete(1, url);
    results.push_back(helper.HandOff(1));
  }
  EXPECT_EQ(results, (std::vector<bh::HandOffResult>{bh::HandOffResult::kStarted, bh::HandOffResult::kDelivered,
                                                      bh::HandOffResult::kDelivered}));
  ASSERT_EQ(starter.started.size(), 1u) << "a second converter was started";
  EXPECT_EQ(starter.started[0], (std::vector<std::string>{"-c", "-a", "http://first/"}));
  std::lock_guard lock(starter.mutex);
  ASSERT_TRUE(starter.receiver);
  EXPECT_EQ(starter.receiver->Received(), (std::vector<std::string>{"URL http://second/\n", "URL http://third/\n"}));
}

}  // namespace
