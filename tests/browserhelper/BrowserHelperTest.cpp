/*
 * Tests for BrowserHelper using a fake link and a fake starter that record every address offered
 * and every start. They cover which event sequences leave an address to hand off for a tab, how
 * each link result maps to a hand-off result, and how the converter is started with the encoded
 * address. They also check that the length limit applies after encoding, test EncodeAddress on its
 * own, and check the JSON replies of HandleMessage.
 */
#include "browserhelper/BrowserHelper.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "browserhelper/AddressEncoding.h"
#include "browserhelper/HostSession.h"
#include "platform/handoff/HandoffProtocol.h"

namespace bh = quon::browserhelper;

namespace {

class FakeLink : public bh::IConverterLink {
 public:
  // Records each address and returns the preset result; the timeout is ignored.
  bh::LinkResult Deliver(const std::string& address, std::chrono::milliseconds) override {
    offered.push_back(address);
    return result;
  }
  bh::LinkResult result = bh::LinkResult::kDelivered;
  std::vector<std::string> offered;
};

class FakeStarter : public bh::IProcessStarter {
 public:
  bool Start(const std::vector<std::string>& arguments, std::string& error) override {
    started.push_back(arguments);
    // The helper prints this text after its own prefix on stderr, which the test at 341 checks.
    if (!works) error = "quonconverter: No such file or directory";
    return works;
  }
  bool works = true;
  std::vector<std::vector<std::string>> started;
};

class BrowserHelperTest : public ::testing::Test {
 protected:
  FakeLink link_;
  FakeStarter starter_;
  bh::BrowserHelper helper_{link_, starter_};
};

struct Sequence {
  const char* name;
  std::function<void(bh::BrowserHelper&)> events;
  std::vector<std::string> offered;  // what reaches the converter on HandOff(1)
};

TEST_F(BrowserHelperTest, EventsDecideWhichAddressIsHandedOff) {
  const Sequence cases[] = {
      {"download before any document", [](auto& h) { h.DownloadComplete(1, "http://a/"); }, {}},
      {"download after a document",
       [](auto& h) {
         h.DocumentComplete(1, "http://a/");
         // A download on a tab that already has a document replaces its address, and the fragment
         // is kept.
         h.DownloadComplete(1, "http://a/#b");
       },
       {"http://a/#b"}},
      {"document on another tab", [](auto& h) { h.DocumentComplete(2, "http://a/"); }, {}},
      {"tab closed",
       [](auto& h) {
         h.DocumentComplete(1, "http://a/");
         // Quit forgets the tab's address.
         h.Quit(1);
       },
       {}},
      {"closed and loaded again",
       [](auto& h) {
         h.DocumentComplete(1, "http://a/");
         h.Quit(1);
         // A download alone, after Quit, does not make an address to hand off again.
         h.DownloadComplete(1, "http://b/");
       },
       {}},
      {"empty address", [](auto& h) { h.DocumentComplete(1, ""); }, {}},
  };
  // Each case gets a fresh link, starter and helper, so no tab state carries over from the
  // previous case.
  for (const auto& c : cases) {
    FakeLink link;
    FakeStarter starter;
    bh::BrowserHelper helper(link, starter);
    c.events(helper);
    const auto result = helper.HandOff(1);
    EXPECT_EQ(link.offered, c.offered) << c.name;
    // The fake link answers kDelivered by default, so an offer means kDelivered and no offer means
    // kNothing.
    EXPECT_EQ(result, c.offered.empty() ? bh::HandOffResult::kNothing : bh::HandOffResult::kDelivered)
        << c.name;
    EXPECT_TRUE(starter.started.empty()) << c.name;
  }
}

TEST_F(BrowserHelperTest, OnceAConverterWasFoundNothingIsStarted) {
  helper_.DocumentComplete(7, "http://a/");
  const std::pair<bh::LinkResult, bh::HandOffResult> cases[] = {
      {bh::LinkResult::kDelivered, bh::HandOffResult::kDelivered},
      {bh::LinkResult::kNoReply, bh::HandOffResult::kNothing},
      {bh::LinkResult::kTooLong, bh::HandOffResult::kNothing},
  };
  // All three results reach the link, but kNoReply and kTooLong end as kNothing and never lead to
  // a start.
  for (const auto& [link, result] : cases) {
    link_.result = link;
    EXPECT_EQ(helper_.HandOff(7), result);
  }
  // Every request is a new hand-off.
  EXPECT_EQ(link_.offered.size(), 3u);
  EXPECT_TRUE(starter_.started.empty());
}

TEST_F(BrowserHelperTest, WithNoConverterOneIsStartedOnTheUrlPage) {
  link_.result = bh::LinkResult::kNotRunning;
  // The space stays as it is; only the quotes become %22.
  helper_.DocumentComplete(1, "http://a/b c?q=\"x\"");
  EXPECT_EQ(helper_.HandOff(1), bh::HandOffResult::kStarted);
  ASSERT_EQ(starter_.started.size(), 1u);
  // The start carries "-c", "-a" and the encoded address.
  EXPECT_EQ(starter_.started[0], (std::vector<std::string>{"-c", "-a", "http://a/b c?q=%22x%22"}));
  // The link is tried first with the same encoded address; it reports kNotRunning, and only then
  // is the converter started.
  EXPECT_EQ(link_.offered, std::vector<std::string>{"http://a/b c?q=%22x%22"});

  starter_.works = false;
  ::testing::internal::CaptureStderr();
  // When the start fails the result is kError, with one stderr line prefixed by the program's
  // short name.
  EXPECT_EQ(helper_.HandOff(1), bh::HandOffResult::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(program_invocation_short_name) +
                ": cannot start the converter: quonconverter: No such file or directory\n");
}

TEST_F(BrowserHelperTest, LongAddressesAreRefusedOnTheStartPathTooNeverCut) {
  link_.result = bh::LinkResult::kNotRunning;
  const auto limit = quon::handoff::kMaxAddressBytes;
  const std::string longest = "http://a/" + std::string(limit - 9, 'x');
  helper_.DocumentComplete(1, longest);
  EXPECT_EQ(helper_.HandOff(1), bh::HandOffResult::kStarted);
  EXPECT_EQ(starter_.started.back().back(), longest);
  // One byte short of the limit, but one over once the quote is encoded.
  helper_.DocumentComplete(1, longest.substr(0, limit - 2) + "\"");
  EXPECT_EQ(helper_.HandOff(1), bh::HandOffResult::kNothing);
  helper_.DocumentComplete(1, std::string(limit + 45, 'y'));
  EXPECT_EQ(helper_.HandOff(1), bh::HandOffResult::kNothing);
  // Neither long address reached the starter, so only the first start happened.
  EXPECT_EQ(starter_.started.size(), 1u);
}

TEST(AddressEncoding, QuotesAndControlBytesBecomePercentCodes) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://a/b?c=d&e=%20f", "http://a/b?c=d&e=%20f"},
      {"http://a/\"q\"", "http://a/%22q%22"},
      {std::string("a\nb\rc\td\x01" "e\x7f" "f\x1f"), "a%0Ab%0Dc%09d%01e%7Ff%1F"},
      {std::string("a\0b", 3), "a%00b"},
      {"http://b\xC3\xA9/ x", "http://b\xC3\xA9/ x"},
      {"", ""},
  };
  // Quotes, NUL, bytes below 0x20 and 0x7F become upper-case %XX. "%", the space and UTF-8 bytes
  // pass through unchanged.
  for (const auto& [in, out] : cases) EXPECT_EQ(bh::EncodeAddress(in), out) << in;
}

// The messages share one helper in order: nothing before a document, the downloaded "#x" address
// after it, and nothing again after Quit. Tab ids are accepted over the full signed 64-bit range;
// 2^63, strings, fractions, missing fields, unknown events and invalid UTF-8 get an error.
TEST_F(BrowserHelperTest, MessagesGetOneReplyEachAndBadOnesAnError) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"event":"HandOff","tab":3})", R"({"result":"nothing"})"},
      {R"({"event":"DocumentComplete","tab":3,"url":"http://a/"})", R"({"result":"ok"})"},
      {R"({"event":"DownloadComplete","tab":3,"url":"http://a/#x"})", R"({"result":"ok"})"},
      {R"({"event":"HandOff","tab":3})", R"({"result":"delivered"})"},
      {R"({"event":"Quit","tab":3})", R"({"result":"ok"})"},
      {R"({"event":"HandOff","tab":3})", R"({"result":"nothing"})"},
      {R"({"event":"DocumentComplete","tab":9223372036854775807,"url":"u"})", R"({"result":"ok"})"},
      {R"({"event":"Quit","tab":-1})", R"({"result":"ok"})"},
      // Broken or unknown messages.
      {"not json", R"({"result":"error"})"},
      {"", R"({"result":"error"})"},
      {R"(["HandOff",3])", R"({"result":"error"})"},
      {R"({"event":"HandOff"})", R"({"result":"error"})"},
      {R"({"event":"HandOff","tab":"3"})", R"({"result":"error"})"},
      {R"({"event":"HandOff","tab":1.5})", R"({"result":"error"})"},
      {R"({"event":"HandOff","tab":9223372036854775808})", R"({"result":"error"})"},
      {R"({"event":"DocumentComplete","tab":3})", R"({"result":"error"})"},
      {R"({"event":"DocumentComplete","tab":3,"url":7})", R"({"result":"error"})"},
      {R"({"event":"Navigate","tab":3,"url":"u"})", R"({"result":"error"})"},
      {R"({"event":4,"tab":3})", R"({"result":"error"})"},
      {"{\"event\":\"DocumentComplete\",\"tab\":3,\"url\":\"\xff\"}", R"({"result":"error"})"},
  };
  for (const auto& [message, reply] : cases) {
    EXPECT_EQ(bh::HandleMessage(helper_, message), reply) << message;
  }
  // Across all the messages, exactly one address was delivered.
  EXPECT_EQ(link_.offered, std::vector<std::string>{"http://a/#x"});
}

}  // namespace
