/*
 * These tests cover a per-user handoff socket through which a second start of the program passes
 * an address or its arguments to the instance already running. The fixture points XDG_RUNTIME_DIR
 * at a fresh per-process folder so DefaultSocketPath lands there. A HandoffServer listens with
 * handlers that accept or refuse; SendAddress and SendArguments report what happened. A second
 * server that finds the socket in use defers and takes over once the first ends or dies, decided
 * by a lock that can be claimed early. Request lines are parsed and formatted by ParseRequest and
 * FormatArgumentsRequest, with percent-escaped arguments.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/handoff/HandoffClient.h"
#include "platform/handoff/HandoffLock.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/handoff/HandoffServer.h"
#include "platform/handoff/UnixSocket.h"
#include "tests/support/TimeScale.h"
#include "tests/support/UnixSocketFile.h"

namespace fs = std::filesystem;
namespace ho = quon::handoff;

namespace {

// Each test gets its own runtime folder, named after the process id and emptied first.
class HandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = fs::temp_directory_path() / ("quon-handoff-" + std::to_string(getpid()));
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    // This must be set before DefaultSocketPath is called, because the socket path is derived from
    // the variable.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    auto path = ho::DefaultSocketPath();
    ASSERT_TRUE(path);
    socket_ = *path;
  }
  void TearDown() override { fs::remove_all(runtime_); }

  // The handler records each address and accepts it. The mutex lets the test read received_ while
  // the server may still call the handler.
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

// The handler sleeps 50 ms before setting handled. Because handled is already true when
// SendAddress returns, kAccepted is only reported after the handler has finished.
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
  // The socket's folder, runtime/quonconverter, must be private to its owner, mode 0700.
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

// A carriage return, an empty address and a line of kMaxLineBytes characters are all refused
// before the handler runs.
TEST_F(HandoffTest, BadLinesAreRefusedWithoutCallingTheHandler) {
  ho::HandoffServer server;
  ASSERT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kListening);
  EXPECT_EQ(ho::SendAddress(socket_, "http://a\rb"), ho::SendResult::kRefused);
  EXPECT_EQ(ho::SendAddress(socket_, ""), ho::SendResult::kRefused);
  EXPECT_EQ(ho::SendAddress(socket_, std::string(ho::kMaxLineBytes, 'x')), ho::SendResult::kRefused);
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
  // A handler that returns false makes the sender see kRefused.
  ASSERT_EQ(server.Start(socket_, [](const std::string&) { return false; }),
            ho::HandoffServer::StartResult::kListening);
  EXPECT_EQ(ho::SendAddress(socket_, "http://ok"), ho::SendResult::kRefused);
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(received_.empty());
}

// The second Start finds a live listener and returns kOtherInstance; its Stop must leave the first
// server's socket alone. When the first server goes out of scope, its socket file is removed.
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
    // The socket is closed at once, leaving a file that nobody answers on. Start must replace it
    // and listen.
    const int fd = quon::testing::BindUnixSocket(socket_, -1);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(socket_));
  ho::HandoffServer server;
  EXPECT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kListening);
  EXPECT_EQ(ho::SendAddress(socket_, "http://after"), ho::SendResult::kAccepted);
}

// Two programs run; whichever ends first, the one still running can be
// reached, without anyone starting anything.
TEST_F(HandoffTest, TheProgramStillRunningTakesOverTheSocketWhicheverEnds) {
  // This runs once ending the serving instance and once ending the deferred one. In both cases the
  // survivor must be reachable within 3 s, polled every 20 ms, without calling Start again.
  for (const bool endTheServingOne : {true, false}) {
    std::vector<std::string> byFirst, bySecond;
    const auto recordInto = [](std::vector<std::string>& into) {
      return [&into](const std::string& a) {
        into.push_back(a);
        return true;
      };
    };
    auto first = std::make_unique<ho::HandoffServer>();
    auto second = std::make_unique<ho::HandoffServer>();
    ASSERT_EQ(first->Start(socket_, recordInto(byFirst)), ho::HandoffServer::StartResult::kListening);
    ASSERT_EQ(second->Start(socket_, recordInto(bySecond)), ho::HandoffServer::StartResult::kOtherInstance);
    EXPECT_FALSE(second->Listening());
    (endTheServingOne ? first : second).reset();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    ho::SendResult result = ho::SendResult::kNoServer;
    while ((result = ho::SendAddress(socket_, "http://reached")) != ho::SendResult::kAccepted &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(result, ho::SendResult::kAccepted) << "ended the serving one: " << endTheServingOne;
    const auto& survivor = endTheServingOne ? bySecond : byFirst;
    EXPECT_EQ(survivor, std::vector<std::string>{"http://reached"});
    (endTheServingOne ? second : first).reset();
    // Once both are gone, the socket file must not exist.
    EXPECT_FALSE(fs::exists(socket_)) << "the last one removes its socket";
  }
}

// A program that dies without ending (its socket file stays) hands over too.
TEST_F(HandoffTest, AProgramThatDiesHandsTheSocketOver) {
  // The child reports 'l' if it listens, or 'x' if not, then waits in pause until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ho::HandoffServer server;
    const bool listening = server.Start(socket_, Recorder()) == ho::HandoffServer::StartResult::kListening;
    (void)!::write(ready[1], listening ? "l" : "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(state, 'l');
  // The survivor defers while the child lives. After SIGKILL it must start listening within 3 s,
  // polled every 10 ms.
  ho::HandoffServer survivor;
  EXPECT_EQ(survivor.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kOtherInstance);
  // Killed, it leaves its socket file behind for the survivor to replace.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!survivor.Listening() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(survivor.Listening());
  EXPECT_EQ(ho::SendAddress(socket_, "http://after"), ho::SendResult::kAccepted);
  std::lock_guard lock(mutex_);
  // The child's Recorder wrote to its own copy of received_, so only the survivor's address
  // appears here.
  EXPECT_EQ(received_, std::vector<std::string>{"http://after"});
}

// A socket served by a program that does not take the lock (an older one)
// is never removed; once it has gone, ours is made.
TEST_F(HandoffTest, ASocketOfAProgramWithoutTheLockIsLeftAlone) {
  // A listener bound here without the lock, with backlog 4, stands for a foreign program. Servers
  // defer to it, and ending one must not remove its socket.
  fs::create_directories(socket_.parent_path());
  fs::permissions(socket_.parent_path(), fs::perms::owner_all);
  const int foreign = quon::testing::BindUnixSocket(socket_, 4);
  ASSERT_GE(foreign, 0);
  {
    ho::HandoffServer server;
    EXPECT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kOtherInstance);
  }
  EXPECT_TRUE(fs::exists(socket_));
  ho::HandoffServer server;
  EXPECT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kOtherInstance);
  ::close(foreign);
  // Once the foreign socket is closed and its file removed, the waiting server makes its own
  // socket.
  fs::remove(socket_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!server.Listening() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ho::SendAddress(socket_, "http://ours"), ho::SendResult::kAccepted);
}

// The third argument to Start is the handler for argument lists.
TEST_F(HandoffTest, ASecondStartsArgumentsArriveWhole) {
  std::vector<std::vector<std::string>> received;
  ho::HandoffServer server;
  ASSERT_EQ(server.Start(socket_, Recorder(),
                         [&](const std::vector<std::string>& arguments) {
                           received.push_back(arguments);
                           return true;
                         }),
            ho::HandoffServer::StartResult::kListening);
  // Spaces, percent signs, tabs, newlines, DEL and non-ASCII must arrive byte for byte. An empty
  // list is also accepted.
  const std::vector<std::string> arguments = {"/home/a b/100%.png", "-c", "-a", "http://x/?q=1 2\t3\n", "-u",
                                              "3", "é\x7f"};
  EXPECT_EQ(ho::SendArguments(socket_, arguments), ho::SendResult::kAccepted);
  EXPECT_EQ(ho::SendArguments(socket_, {}), ho::SendResult::kAccepted);
  EXPECT_EQ(ho::SendArguments(socket_, {"a", ""}), ho::SendResult::kTooLong);
  // An argument of kMaxLineBytes cannot fit in one line, so the sender reports kTooLong.
  EXPECT_EQ(ho::SendArguments(socket_, {std::string(ho::kMaxLineBytes, 'x')}), ho::SendResult::kTooLong);
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{arguments, {}}));
  // The browser helper's line is served as before.
  EXPECT_EQ(ho::SendAddress(socket_, "http://page"), ho::SendResult::kAccepted);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(received_, std::vector<std::string>{"http://page"});

  // A program that takes no arguments refuses them.
  server.Stop();
  ASSERT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kListening);
  EXPECT_EQ(ho::SendArguments(socket_, {"-c"}), ho::SendResult::kRefused);
}

// A program claims the lock first thing and serves the socket much later:
// in between and after, every other start finds the claim taken.
TEST_F(HandoffTest, AClaimMadeAtTheStartIsKeptByItsServer) {
  // The claim taken here blocks any other TryClaim. Start takes it over by move, so the moved-from
  // lock no longer holds it, and the lock stays taken until Stop.
  ho::HandoffLock claim;
  ASSERT_EQ(claim.TryClaim(socket_), ho::HandoffLock::Claim::kClaimed);
  EXPECT_EQ(ho::HandoffLock().TryClaim(socket_), ho::HandoffLock::Claim::kTaken);
  ho::HandoffServer server;
  ASSERT_EQ(server.Start(socket_, Recorder(), {}, std::move(claim)), ho::HandoffServer::StartResult::kListening);
  EXPECT_FALSE(claim.Held());
  EXPECT_EQ(ho::HandoffLock().TryClaim(socket_), ho::HandoffLock::Claim::kTaken);
  EXPECT_EQ(ho::SendAddress(socket_, "http://a/"), ho::SendResult::kAccepted);
  server.Stop();
  EXPECT_EQ(ho::HandoffLock().TryClaim(socket_), ho::HandoffLock::Claim::kClaimed);
}

// The cases cover several parsing rules. After URL comes a nonempty address without control
// characters. A bare ARGS means an empty list. Arguments are separated by single spaces, with none
// leading or trailing. Percent escapes take two hex digits in either case, while %00 and an
// unfinished or non-hex escape are refused. A raw tab, an unknown verb and an over-long line are
// refused.
TEST(HandoffRequest, LinesAreReadExactlyOrRefused) {
  using Kind = ho::HandoffRequest::Kind;
  struct Case {
    std::string line;
    std::optional<Kind> kind;
    std::vector<std::string> arguments;
    std::string address;
  } cases[] = {
      {"URL http://a b", Kind::kAddress, {}, "http://a b"},
      {"URL ", std::nullopt, {}, ""},
      {"URL http://a\x01", std::nullopt, {}, ""},
      {"ARGS", Kind::kArguments, {}, ""},
      {"ARGS -c -a http://x", Kind::kArguments, {"-c", "-a", "http://x"}, ""},
      {"ARGS a%20b %25 %0A %c3%A9", Kind::kArguments, {"a b", "%", "\n", "é"}, ""},
      {"ARGS ", std::nullopt, {}, ""},
      {"ARGS  a", std::nullopt, {}, ""},
      {"ARGS a ", std::nullopt, {}, ""},
      {"ARGSa", std::nullopt, {}, ""},
      {"ARGS a%2", std::nullopt, {}, ""},
      {"ARGS a%zz", std::nullopt, {}, ""},
      {"ARGS %00", std::nullopt, {}, ""},
      {"ARGS a\tb", std::nullopt, {}, ""},
      {"OPEN x", std::nullopt, {}, ""},
      {"ARGS " + std::string(ho::kMaxLineBytes, 'a'), std::nullopt, {}, ""},
  };
  for (const Case& c : cases) {
    const auto request = ho::ParseRequest(c.line);
    ASSERT_EQ(request.has_value(), c.kind.has_value()) << c.line.substr(0, 40);
    if (!request) continue;
    EXPECT_EQ(request->kind, *c.kind) << c.line;
    EXPECT_EQ(request->arguments, c.arguments) << c.line;
    EXPECT_EQ(request->address, c.address) << c.line;
  }
  // What the sender writes reads back as it was.
  const std::vector<std::string> arguments = {"a b", "%41", "-u", "\r\n\x7f", "ü"};
  // Formatting and then parsing must give back the same list. An argument holding a NUL byte
  // cannot be formatted at all.
  const auto line = ho::FormatArgumentsRequest(arguments);
  ASSERT_TRUE(line);
  EXPECT_EQ(ho::ParseRequest(*line)->arguments, arguments);
  EXPECT_FALSE(ho::FormatArgumentsRequest({std::string("a\0b", 3)}));
}

// A folder readable by others (0755), or a symlink in place of the folder, makes Start return
// kUnavailable.
TEST_F(HandoffTest, UnsafeFolderMeansNoListener) {
  fs::create_directories(socket_.parent_path());
  ::chmod(socket_.parent_path().c_str(), 0755);
  ho::HandoffServer server;
  EXPECT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kUnavailable);
  fs::remove(socket_.parent_path());
  fs::create_directory_symlink(runtime_, socket_.parent_path());
  EXPECT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kUnavailable);
}

// The fourth argument to SendAddress is the sender's length limit. One byte over it gives kTooLong
// while a server listens. After Stop, the same address gives kNoServer, so the length is only
// checked once a connection succeeds.
TEST_F(HandoffTest, SenderLimitIsCheckedOnlyOnceAProgramListens) {
  ho::HandoffServer server;
  ASSERT_EQ(server.Start(socket_, Recorder()), ho::HandoffServer::StartResult::kListening);
  const auto limit = ho::kMaxAddressBytes;
  const std::string longest(limit, 'a');
  EXPECT_EQ(ho::SendAddress(socket_, longest + "b", std::chrono::milliseconds(2000), limit),
            ho::SendResult::kTooLong);
  EXPECT_EQ(ho::SendAddress(socket_, longest, std::chrono::milliseconds(2000), limit),
            ho::SendResult::kAccepted);
  server.Stop();
  EXPECT_EQ(ho::SendAddress(socket_, longest + "b", std::chrono::milliseconds(2000), limit),
            ho::SendResult::kNoServer);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(received_, std::vector<std::string>{longest});
}

// The listener never accepts, so each send must give up within its 300 ms timeout, and both
// together within 3 s times kTimeScale.
TEST_F(HandoffTest, ListenerThatNeverAcceptsCannotHoldTheSender) {
  // Backlog 0: the first client waits in the queue, the next finds it full.
  fs::create_directories(socket_.parent_path());
  const int fd = quon::testing::BindUnixSocket(socket_, 0);
  ASSERT_GE(fd, 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ho::SendAddress(socket_, "http://a", std::chrono::milliseconds(300)),
            ho::SendResult::kRefused);  // queued, never answered
  EXPECT_EQ(ho::SendAddress(socket_, "http://b", std::chrono::milliseconds(300)),
            ho::SendResult::kRefused);  // queue full
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3) * quon::testing::kTimeScale);
  ::close(fd);
}

// Running as root, the test makes both folders world-writable so the child can bind there after
// dropping to another user id.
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
    const int fd = quon::testing::BindUnixSocket(path, 4);
    if (fd < 0) ::_exit(1);
    (void)!::write(ready[1], "r", 1);
    // The child accepts one client and exits 0 only if recv sees the client hang up without having
    // sent a byte.
    const int client = ::accept(fd, nullptr, nullptr);
    char byte;
    // Reports whether the sender wrote anything before it hung up.
    ::_exit(client >= 0 && ::recv(client, &byte, 1, 0) == 0 ? 0 : 2);
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // A listener owned by another user counts as no server at all.
  EXPECT_EQ(ho::SendAddress(path, "http://private"), ho::SendResult::kNoServer);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The fallback is used when the variable is unset, empty or relative. A 121-byte absolute
// directory gives no path at all rather than the fallback.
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
