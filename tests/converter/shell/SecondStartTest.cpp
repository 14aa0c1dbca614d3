// What a second start hands to the running program: its arguments as the
// running program's command line reads them, with a relative file made
// absolute (the running program's own folder may differ). Starts made at the
// same moment agree on one program, which gets every other's arguments once.
#include "converter/shell/SecondStart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff/HandoffServer.h"
#include "tests/support/TempFolder.h"

using quon::shell::ArgumentsForRunningProgram;
using quon::shell::StartClaim;
namespace ho = quon::handoff;

TEST(SecondStart, ArgumentsAreHandedOverAsTheCommandLineReadsThem) {
  using Args = std::vector<std::string>;
  struct Case {
    Args given;
    Args handed;
  } cases[] = {
      {{}, {}},
      {{"photo.png"}, {"/home/ann/pics/photo.png"}},
      {{"../clip.avi", "-v"}, {"/home/ann/pics/../clip.avi", "-v"}},
      {{"/tmp/page.html", "-c"}, {"/tmp/page.html", "-c"}},
      {{"-c", "-a", "http://x/", "-u", "3"}, {"-c", "-a", "http://x/", "-u", "3"}},
      // Only the first can name a file; empty arguments are skipped as at start.
      {{"-i", "photo.png"}, {"-i", "photo.png"}},
      {{"", "photo.png", "", "other.png"}, {"/home/ann/pics/photo.png", "other.png"}},
      {{"my pictures/a b.png"}, {"/home/ann/pics/my pictures/a b.png"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsForRunningProgram(c.given, "/home/ann/pics"), c.handed) << ::testing::PrintToString(c.given);
  }
}

TEST(SecondStart, StartsAtTheSameMomentAgreeOnOneProgramThatGetsEveryArgumentOnce) {
  using Args = std::vector<std::string>;
  // The program holding the claim is still loading when ten more start: it
  // then listens, or it ends before it could and one of them takes over.
  for (const bool holderListens : {true, false}) {
    quon::testing::TempFolder folder;
    const auto socket = folder / "quonconverter" / "handoff";
    std::mutex mutex;
    std::vector<Args> received;
    const auto record = [&](const Args& arguments) {
      std::lock_guard lock(mutex);
      received.push_back(arguments);
      return true;
    };
    ho::HandoffServer server;
    std::atomic<int> firsts{0};
    ho::HandoffLock holder;
    ASSERT_EQ(holder.TryClaim(socket), ho::HandoffLock::Claim::kClaimed);

    std::vector<Args> given;
    for (int i = 0; i < 10; ++i) given.push_back({"-c", "-a", "http://example.com/" + std::to_string(i)});
    std::vector<StartClaim::Role> roles(10, StartClaim::Role::kAlone);
    std::vector<std::thread> starts;
    for (int i = 0; i < 10; ++i) {
      starts.emplace_back([&, i] {
        StartClaim start = quon::shell::ClaimOrHandOver(given[static_cast<std::size_t>(i)], socket);
        roles[static_cast<std::size_t>(i)] = start.role;
        if (start.role == StartClaim::Role::kFirst && firsts++ == 0) {
          record(given[static_cast<std::size_t>(i)]);  // opened by the program itself
          server.Start(socket, [](const std::string&) { return true; }, record, std::move(start.lock));
        }
      });
    }
    if (holderListens) {
      ASSERT_EQ(server.Start(socket, [](const std::string&) { return true; }, record, std::move(holder)),
                ho::HandoffServer::StartResult::kListening);
    } else {
      holder = ho::HandoffLock();
    }
    for (auto& start : starts) start.join();

    EXPECT_EQ(firsts.load(), holderListens ? 0 : 1) << holderListens;
    EXPECT_EQ(std::count(roles.begin(), roles.end(), StartClaim::Role::kAlone), 0) << holderListens;
    std::lock_guard lock(mutex);
    std::sort(received.begin(), received.end());
    std::sort(given.begin(), given.end());
    EXPECT_EQ(received, given) << holderListens;
    server.Stop();
  }
}
