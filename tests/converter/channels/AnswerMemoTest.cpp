// The answers a download queue keeps: which addresses share one, which
// answers are kept, the byte budget, and who asks the server.

#include "converter/channels/AnswerMemo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace quon {
namespace {

QHTTPRequest Answered(int status, std::string body) {
  QHTTPRequest r;
  r.status = status;
  r.contentKind = kQhttpKindHypertext;
  r.body.assign(body.begin(), body.end());
  r.contentLength = static_cast<std::int64_t>(r.body.size());
  return r;
}

TEST(AnswerMemoTest, KeysOfAddresses) {
  const struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"http://h/a.html", "http://h/a.html"},
      {"http://h/a.html#top", "http://h/a.html"},
      {"http://h/a.html#", "http://h/a.html"},
      {"http://h/a?q=1#x", "http://h/a?q=1"},
      {"http://h/mc-manual.html#mc-manual.overview", "http://h/mc-manual.html"},
      // The server types these by their last characters: the page and its
      // fragments stay apart, the fragments go together.
      {"http://h/pic.png", "http://h/pic.png"},
      {"http://h/pic.png#a", "http://h/pic.png#"},
      {"http://h/NOTES.TXT#b", "http://h/NOTES.TXT#"},
      // Fragments that could end like a typed file keep their own answer.
      {"http://h/a.html#x.txt", "http://h/a.html#x.txt"},
      {"http://h/a.html#x.TXT", "http://h/a.html#x.TXT"},
      {"http://h/a.html#x%2Etxt", "http://h/a.html#x%2Etxt"},
      // Elsewhere the fragment may be part of what is read.
      {"file:/home/u/a.html#top", "file:/home/u/a.html#top"},
      {"https://h/a.html#top", "https://h/a.html#top"},
      {"HTTP://h/a.html#top", "HTTP://h/a.html#top"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswerMemo::KeyOf(c.url), c.key) << c.url;
}

TEST(AnswerMemoTest, DocumentsWithinTheBudgetAndRefusalsAreKept) {
  AnswerMemo memo(20);
  const auto keep = [&](const std::string& key, QHTTPRequest r, int result) {
    auto ticket = memo.TryAsk(key);
    ASSERT_TRUE(ticket) << key;
    ticket->Keep(std::move(r), result);
  };
  // Failures on the way and other statuses are not the page's answer.
  keep("error", Answered(500, "oops"), kQhttpOk);
  keep("cut", Answered(200, "abc"), kQhttpNetworkError);
  keep("stopped", Answered(200, "abc"), kQhttpCancelled);
  QHTTPRequest shortBody = Answered(200, "abc");
  shortBody.contentLength = 5;
  keep("short", std::move(shortBody), kQhttpOk);
  keep("big", Answered(200, "0123456789abcdefghij"), kQhttpOk);
  for (const char* key : {"error", "cut", "stopped", "short", "big"}) EXPECT_EQ(memo.Find(key), nullptr) << key;
  keep("gone", Answered(404, ""), kQhttpNotFound);
  ASSERT_NE(memo.Find("gone"), nullptr);
  EXPECT_EQ(memo.Find("gone")->result, kQhttpNotFound);
  keep("page", Answered(200, "0123456"), kQhttpOk);
  ASSERT_NE(memo.Find("page"), nullptr);
  EXPECT_EQ(memo.Find("page")->contentKind, kQhttpKindHypertext);
  EXPECT_EQ(memo.KeptBytes(), 4u + 4u + 7u);  // keys count too
  EXPECT_TRUE(memo.Fits(5));
  EXPECT_FALSE(memo.Fits(6));
  keep("other", Answered(200, "0123"), kQhttpOk);  // past the budget
  EXPECT_EQ(memo.Find("other"), nullptr);
  // A kept answer needs no asking.
  EXPECT_EQ(memo.TryAsk("page"), nullptr);

  QHTTPRequest refused;
  EXPECT_EQ(AnswerMemo_apply(memo.Find("gone"), refused), kQhttpNotFound);
  EXPECT_EQ(refused.status, 404);
  EXPECT_TRUE(QHTTPRequest_GetBody(refused).empty());
  QHTTPRequest r = Answered(200, "x");
  r.serverChallenge = "\"x\"";
  EXPECT_EQ(AnswerMemo_apply(memo.Find("page"), r), kQhttpOk);
  const auto body = QHTTPRequest_GetBody(r);
  EXPECT_EQ(std::string(body.begin(), body.end()), "0123456");
  EXPECT_EQ(r.contentLength, 7);
  EXPECT_EQ(r.state, kQhttpHeadersRead);
  EXPECT_FALSE(r.serverChallenge);
}

TEST(AnswerMemoTest, AKeptAnswerIsSharedWithTheRequestThatAskedForIt) {
  AnswerMemo memo(30);
  const auto keepShared = [&](const std::string& key, QHTTPRequest& r, int result) {
    auto ticket = memo.TryAsk(key);
    ASSERT_TRUE(ticket) << key;
    ticket->KeepShared(r, result);
  };
  QHTTPRequest first = Answered(200, "0123456");
  keepShared("first", first, kQhttpOk);
  QHTTPRequest second = Answered(200, "abc");
  keepShared("second", second, kQhttpOk);
  QHTTPRequest large = Answered(200, "past the budget: not kept");
  keepShared("large", large, kQhttpOk);
  // Kept: the request reads the kept body, named by the answer's id.
  ASSERT_NE(memo.Find("first"), nullptr);
  EXPECT_TRUE(first.body.empty());
  EXPECT_EQ(QHTTPRequest_GetBody(first).data(), memo.Find("first")->body.data());
  EXPECT_EQ(first.sharedBodyId, memo.Find("first")->id);
  EXPECT_NE(second.sharedBodyId, 0u);
  EXPECT_NE(second.sharedBodyId, first.sharedBodyId);
  // Not kept: the request keeps its own.
  EXPECT_EQ(memo.Find("large"), nullptr);
  EXPECT_EQ(std::string(large.body.begin(), large.body.end()), "past the budget: not kept");
  EXPECT_EQ(large.sharedBodyId, 0u);
  // A request given a kept answer names it too.
  QHTTPRequest later;
  AnswerMemo_apply(memo.Find("first"), later);
  EXPECT_EQ(later.sharedBodyId, first.sharedBodyId);
}

TEST(AnswerMemoTest, OneAsksTheOthersWaitAndAFailureLetsTheNextAsk) {
  AnswerMemo memo;
  const auto never = [] { return false; };
  auto first = memo.Acquire("k", never);
  ASSERT_TRUE(first.ticket);
  EXPECT_EQ(memo.TryAsk("k"), nullptr);
  // A second fetch waits for the first one's answer; a failure is not
  // handed on, so it gets the ticket instead.
  auto second = std::async(std::launch::async, [&] { return memo.Acquire("k", never); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  first.ticket->Keep(Answered(200, "cut"), kQhttpNetworkError);
  first.ticket.reset();
  auto claim = second.get();
  EXPECT_FALSE(claim.answer);
  ASSERT_TRUE(claim.ticket);
  auto third = std::async(std::launch::async, [&] { return memo.Acquire("k", never); });
  claim.ticket->Keep(Answered(200, "whole"), kQhttpOk);
  claim.ticket.reset();
  const auto kept = third.get();
  ASSERT_TRUE(kept.answer);
  EXPECT_FALSE(kept.ticket);
  EXPECT_EQ(kept.answer->contentLength, 5);
  // A wait ends when the transfer is stopped.
  auto held = memo.TryAsk("slow");
  std::atomic<bool> stop{false};
  auto waiting = std::async(std::launch::async, [&] { return memo.Acquire("slow", [&] { return stop.load(); }); });
  stop = true;
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto stopped = waiting.get();
  EXPECT_FALSE(stopped.answer);
  EXPECT_FALSE(stopped.ticket);
}

}  // namespace
}  // namespace quon
