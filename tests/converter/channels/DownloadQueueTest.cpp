// The download queue against a fake QHTTP server in publisher mode (so no
// built-in server runs): fetching, link expansion with its depth, budget,
// host and count limits, Stop, and the writer. Orders are checked with one
// worker; with ten, sets and invariants.

#include "converter/channels/DownloadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FakeQhttpServer.h"
#include "converter/channels/DocCollection.h"
#include "converter/channels/TransferMessages.h"
#include "tests/converter/channels/RecordingTransferSink.h"
#include "converter/channels/WebDocumentFormat.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WaitUntil.h"

namespace quon {
namespace {

using testing::FakeAnswer;
using testing::FakeQhttpServer;
using testing::Gate;
using testing::HypertextBody;

using RecordingSink = testing::RecordingTransferSink;

constexpr char kHost[] = "http://h/";

std::string U(const std::string& path) { return kHost + path; }

class DownloadQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { QHTTPClient_SetCancel(0); }
  void TearDown() override { QHTTPClient_SetCancel(0); }

  DownloadQueueOptions Options(int workers = 1) {
    DownloadQueueOptions o;
    o.publisherHost = "127.0.0.1";
    o.publisherPort = server_.port();
    o.workerCount = workers;
    o.list = list_.get();
    o.messages = &sink_;
    o.stop = &stop_;
    o.idleTimeoutMs = 10'000;
    // Requests are counted as the protocol sends them; the shared answers
    // have tests of their own.
    o.shareAnswers = false;
    return o;
  }
  // The requests for a page under any of its fragments.
  int PageRequests(const std::string& page) const {
    int n = 0;
    for (const auto& url : server_.RequestedUrls()) n += url.substr(0, url.find('#')) == page;
    return n;
  }
  bool WaitForPageRequest(const std::string& page) const {
    return quon::testing::WaitUntil("a request for " + page, std::chrono::seconds(5),
                                    [&] { return PageRequests(page) != 0; });
  }
  // How many fetches wait for another fetch's answer to the same page.
  static bool WaitForSharers(const DownloadQueue& queue, std::size_t count) {
    return quon::testing::WaitUntil(std::to_string(count) + " fetches waiting for a shared answer",
                                    std::chrono::seconds(5), [&] { return queue.memo->Waiting() == count; });
  }
  // Every document of a collection: its name and records. Dates (the
  // clock's seconds when it was made) are set to 0 first, so that the
  // documents of two runs compare.
  static std::vector<std::vector<std::uint8_t>> Documents(const DocCollection& collection) {
    std::vector<std::vector<std::uint8_t>> documents;
    for (const auto& node : collection.nodes) {
      PDB document = DocNode_document(node);
      document.creationDate = document.modificationDate = 0;
      documents.push_back(*PDB_serialize(document));
    }
    return documents;
  }
  URLEntry* Root(const std::string& url, int depth, int maxsize = 0, int constrain = 1) {
    URLEntry* e = URLList_AddUnique(*list_, list_->tail, url);
    e->flags = kUrlFlagExpand;
    e->linkdepth = depth;
    e->maxsize = maxsize;
    e->constraindomain = constrain;
    return e;
  }
  void Page(const std::string& url, const std::vector<std::string>& links) {
    server_.Set(url, FakeAnswer{.body = HypertextBody(links)});
  }
  // Runs one queue over the given entries to its end, within a time limit.
  DownloadSummary RunQueue(DownloadQueueOptions options, const std::vector<URLEntry*>& entries,
                           std::uint8_t mode = kDownloadFinish) {
    auto queue = DownloadQueue_Create(std::move(options));
    EXPECT_NE(queue, nullptr);
    if (!queue) return {};
    for (URLEntry* e : entries) DownloadQueue_AddItem(*queue, e);
    return Destroy(std::move(queue), mode);
  }
  static DownloadSummary Destroy(std::unique_ptr<DownloadQueue> queue, std::uint8_t mode) {
    auto done = std::async(std::launch::async, [&] { return DownloadQueue_Destroy(std::move(queue), mode); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Destroy hangs";
    return done.get();
  }
  struct Row {
    std::string url;
    std::uint32_t level;
    std::uint8_t flags;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (const URLEntry* e = list_->head; e != nullptr; e = e->next) rows.push_back({e->text, e->level, e->flags});
    return rows;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const URLEntry* e = list_->head; e != nullptr; e = e->next) texts.push_back(e->text);
    return texts;
  }

  FakeQhttpServer server_;
  std::unique_ptr<URLList> list_ = URLList_New();
  RecordingSink sink_;
  std::atomic<std::uint8_t> stop_{0};
};

TEST_F(DownloadQueueTest, OneItemPerAnswer) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::uint32_t size;
    bool written;
    int code;
  };
  const Case cases[] = {
      {"ok", {.body = HypertextBody({}, "hello")}, static_cast<std::uint32_t>(HypertextBody({}, "hello").size()), true, 0},
      {"missing", {.status = 404, .type = ""}, 7, false, kQhttpNotFound},
      {"refused", {.status = 408, .type = ""}, 7, false, kQhttpNotAllowed},
      {"locked", {.status = 401, .type = ""}, 7, false, kQhttpServerAuth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Set(U(c.name), c.answer);
    URLEntry* entry = URLList_AddUnique(*list_, nullptr, U(c.name));
    if (c.code != 0) entry->size = 7;  // a failed fetch keeps the old size
    int writes = 0;
    auto collection = DocCollection_new();
    auto options = Options();
    const auto collect = MakeCollectionWriter(*collection);
    options.writer = [&](DownloadQueue& q, DownloadItem& item) {
      ++writes;
      EXPECT_EQ(item.state & (kItemDownloaded | kItemWriting), kItemDownloaded | kItemWriting);
      collect(q, item);
    };
    auto queue = DownloadQueue_Create(options);
    ASSERT_TRUE(queue);
    DownloadItem* item = DownloadQueue_AddItem(*queue, entry);
    // The item's last state, seen before the queue is torn down.
    EXPECT_TRUE(quon::testing::WaitUntil("the item ending", std::chrono::seconds(5), [&] {
      std::lock_guard lock(queue->mutex);
      return (item->state & kItemDone) != 0;
    }));
    {
      std::lock_guard lock(queue->mutex);
      EXPECT_EQ(item->state, c.written ? kItemFinishedState : kItemFailedState);
    }
    const auto summary = Destroy(std::move(queue), kDownloadFinish);
    EXPECT_EQ(entry->size, c.size);
    EXPECT_EQ(writes, c.written ? 1 : 0);
    EXPECT_EQ(collection->counts[0], c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(entry->slot, -1);
    }
    EXPECT_EQ(summary.fetched, c.written ? 1u : 0u);
    ASSERT_EQ(summary.failedPages.size(), c.written ? 0u : 1u);
    if (!c.written) {
      EXPECT_EQ(summary.failedPages[0].code, c.code);
    }
  }
  // Each failed page of the user's own was reported.
  const auto messages = sink_.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Error|The page could not be fetched:\nhttp://h/missing\n\nThis URL is unknown or does not exist");
}

TEST_F(DownloadQueueTest, DepthOneProbesTheLinksOnly) {
  Page(U("root"), {U("a"), U("b"), U("c")});
  for (const char* l : {"a", "b", "c"}) server_.Set(U(l), FakeAnswer{.body = std::string(100, 'x')});
  URLEntry* root = Root(U("root"), 1);
  RunQueue(Options(), {root});
  const std::uint8_t h = kUrlFlagLinkAdded;
  EXPECT_EQ(Rows(), (std::vector<Row>{{U("root"), 0, 0}, {U("a"), 1, h}, {U("b"), 1, h}, {U("c"), 1, h}}));
  for (const char* l : {"a", "b", "c"}) {
    const URLEntry* e = URLList_Find(*list_, U(l));
    EXPECT_EQ(e->size, 100u + 1024u);
    EXPECT_GE(e->slot, 0);
    EXPECT_LT(e->slot, 512);
    EXPECT_EQ(server_.Requests(U(l)), 1) << l;  // probed, never fetched
  }
  EXPECT_EQ(root->size, HypertextBody({U("a"), U("b"), U("c")}).size());
  EXPECT_TRUE(sink_.Messages().empty());
}

TEST_F(DownloadQueueTest, LinkDepthReachesTheLevelAsked) {
  // root -> a1 -> b1 -> c1, root -> a2 -> b2
  Page(U("root"), {U("a1"), U("a2")});
  Page(U("a1"), {U("b1")});
  Page(U("a2"), {U("b2")});
  Page(U("b1"), {U("c1")});
  Page(U("b2"), {});
  Page(U("c1"), {});
  const std::uint8_t h = kUrlFlagLinkAdded;
  {
    SCOPED_TRACE("depth 2");
    RunQueue(Options(), {Root(U("root"), 2)});
    EXPECT_EQ(Rows(), (std::vector<Row>{{U("root"), 0, 0}, {U("a1"), 1, h}, {U("b1"), 2, h}, {U("a2"), 1, h},
                                         {U("b2"), 2, h}}));
    EXPECT_EQ(server_.Requests(U("a1")), 2);  // fetched
    EXPECT_EQ(server_.Requests(U("b1")), 1);  // probed
    EXPECT_EQ(server_.Requests(U("c1")), 0);
  }
  URLList_Clear(*list_);
  {
    SCOPED_TRACE("depth 3");
    RunQueue(Options(), {Root(U("root"), 3)});
    EXPECT_EQ(Rows(), (std::vector<Row>{{U("root"), 0, 0}, {U("a1"), 1, h}, {U("b1"), 2, h}, {U("c1"), 3, h},
                                         {U("a2"), 1, h}, {U("b2"), 2, h}}));
    EXPECT_EQ(server_.Requests(U("b1")), 1 + 2);
    EXPECT_EQ(server_.Requests(U("c1")), 1);
  }
  // An E entry with depth 0 is fetched but not expanded; its E stays.
  URLList_Clear(*list_);
  URLEntry* flat = Root(U("root"), 0);
  RunQueue(Options(), {flat});
  EXPECT_EQ(list_->count, 1u);
  EXPECT_EQ(flat->flags, kUrlFlagExpand);
}

TEST_F(DownloadQueueTest, AtMost255LinksAndTenProbesInFlight) {
  std::vector<std::string> links;
  for (int i = 0; i < 300; ++i) links.push_back(U(std::string("l").append(std::to_string(i))));
  Page(U("root"), links);
  // Hold every probe's answer: the expander sends ten and then waits for
  // the first.
  auto gate = std::make_shared<Gate>();
  server_.SetDefault(FakeAnswer{.body = "x", .gate = gate});
  // Expansion reports each link just before it reads that link's size: l0
  // reported, its window has been asked for and it waits for l0's answer.
  std::atomic<bool> waitingForTheFirst{false};
  auto options = Options();
  options.fetchProgress = [&](std::string_view url, int position) {
    if (position == -1 && url == U("l0")) waitingForTheFirst = true;
  };
  auto queue = DownloadQueue_Create(options);
  ASSERT_TRUE(queue);
  DownloadQueue_AddItem(*queue, Root(U("root"), 1));
  ASSERT_TRUE(quon::testing::WaitUntil("the expander waiting for its first probe", std::chrono::seconds(5),
                                       [&] { return waitingForTheFirst.load(); }));
  ASSERT_TRUE(quon::testing::WaitUntil("the window's probes arriving", std::chrono::seconds(5),
                                       [&] { return gate->Waiting() == kProbeWindow; }));
  EXPECT_EQ(server_.TotalRequests(), 1 + kProbeWindow);
  EXPECT_EQ(server_.Requests(U("l9")), 1);
  gate->Open();
  Destroy(std::move(queue), kDownloadFinish);
  EXPECT_EQ(list_->count, 1u + 255u);
  EXPECT_EQ(server_.Requests(U("l254")), 1);
  EXPECT_EQ(server_.Requests(U("l255")), 0);
  EXPECT_EQ(server_.TotalRequests(), 1 + 255);
  EXPECT_TRUE(server_.WaitForAllClosed(std::chrono::seconds(5)));  // no socket left behind
}

TEST_F(DownloadQueueTest, AThousandEntriesJoinTheListAtOnce) {
  // Links join the list in the order of the items, while the queue walks
  // its items, adding to them: a slow first entry holds back 255 others
  // whose links are read, and then they all join in one walk, the item
  // store growing under it.
  auto gate = std::make_shared<Gate>();
  server_.Set(U("slow"), FakeAnswer{.body = HypertextBody({U("s")}), .gate = gate});
  server_.SetDefault(FakeAnswer{.body = "x"});
  std::vector<URLEntry*> entries{Root(U("slow"), 1)};
  for (int i = 0; i < 255; ++i) {
    const std::string page = U("p") + std::to_string(i);
    Page(page, {page + "/a", page + "/b", page + "/c"});
    entries.push_back(Root(page, 1));
  }
  auto queue = DownloadQueue_Create(Options(10));
  ASSERT_TRUE(queue);
  for (URLEntry* e : entries) DownloadQueue_AddItem(*queue, e);
  // Every other page's links are read and wait for the slow entry's turn.
  ASSERT_TRUE(quon::testing::WaitUntil("the other 255 pages probed", std::chrono::seconds(10), [&] {
    std::lock_guard lock(queue->mutex);
    return std::count_if(queue->items.begin(), queue->items.end(), [](const auto& item) {
             return item->expansion == ExpansionStage::kProbed;
           }) == 255;
  }));
  {
    std::lock_guard lock(queue->mutex);
    EXPECT_EQ(list_->count, 256u);  // held back
  }
  gate->Open();
  Destroy(std::move(queue), kDownloadFinish);
  EXPECT_EQ(list_->count, 256u + 1u + 255u * 3u);
  std::vector<std::string> expected{U("slow"), U("s")};
  for (int i = 0; i < 255; ++i) {
    const std::string page = U("p") + std::to_string(i);
    for (const char* suffix : {"", "/a", "/b", "/c"}) expected.push_back(page + suffix);
  }
  EXPECT_EQ(Texts(), expected);
}

TEST_F(DownloadQueueTest, SizeBudgetEndsTheExpansion) {
  Page(U("root"), {U("gone1"), U("gone2"), U("big"), U("after")});
  server_.Set(U("big"), FakeAnswer{.body = "0123456789"});
  server_.Set(U("after"), FakeAnswer{.body = ""});
  RunQueue(Options(), {Root(U("root"), 1, /*maxsize KB*/ 1)});
  // Failed probes count 0 bytes and are still added; 10 + 1024 passes 1 KB.
  EXPECT_EQ(Texts(), (std::vector<std::string>{U("root"), U("gone1"), U("gone2")}));
  EXPECT_EQ(URLList_Find(*list_, U("gone1"))->size, 0u);
}

TEST_F(DownloadQueueTest, OtherHostsAreSkippedUnlessAsked) {
  const std::vector<std::string> links = {U("a"), "http://other/b", "pdf://x/c", "http://H/d"};
  Page(U("root"), links);
  RunQueue(Options(), {Root(U("root"), 1)});
  // Hosts are compared as written; handheld PDF links carry none.
  EXPECT_EQ(Texts(), (std::vector<std::string>{U("root"), U("a"), "pdf://x/c", "http://h/d"}));
  EXPECT_EQ(server_.Requests("http://other/b"), 0);
  URLList_Clear(*list_);
  RunQueue(Options(), {Root(U("root"), 1, 0, /*constrain*/ 0)});
  EXPECT_EQ(list_->count, 5u);
}

TEST_F(DownloadQueueTest, LinksAlreadyInTheListAddNothing) {
  URLEntry* root = Root(U("root"), 2);
  URLEntry* known = URLList_AddUnique(*list_, root, U("known"));
  Page(U("root"), {U("root"), U("known"), U("known")});
  RunQueue(Options(4), {root});
  EXPECT_EQ(Texts(), (std::vector<std::string>{U("root"), U("known")}));
  EXPECT_EQ(known->flags, 0);
  EXPECT_EQ(root->flags, 0);
}

TEST_F(DownloadQueueTest, StopWhileTheRootIsAnswered) {
  auto gate = std::make_shared<Gate>();
  server_.Set(U("root"), FakeAnswer{.body = HypertextBody({U("a")}), .gate = gate});
  URLEntry* root = Root(U("root"), 2);
  auto queue = DownloadQueue_Create(Options(3));
  ASSERT_TRUE(queue);
  DownloadQueue_AddItem(*queue, root);
  ASSERT_TRUE(server_.WaitForRequests(U("root"), 1, std::chrono::seconds(5)));
  // What the progress window's Stop does.
  stop_ = 1;
  QHTTPClient_SetCancel(1);
  const auto summary = Destroy(std::move(queue), kDownloadFinish);
  EXPECT_TRUE(summary.stopped);
  EXPECT_TRUE(summary.failedPages.empty());
  EXPECT_EQ(list_->count, 1u);
  EXPECT_TRUE(sink_.Messages().empty());
  gate->Open();
}

TEST_F(DownloadQueueTest, DestroyInStopModeEndsAtOnce) {
  server_.Set(U("slow"), FakeAnswer{.neverAnswer = true});
  URLEntry* entry = URLList_AddUnique(*list_, nullptr, U("slow"));
  auto queue = DownloadQueue_Create(Options(2));
  ASSERT_TRUE(queue);
  DownloadQueue_AddItem(*queue, entry);
  ASSERT_TRUE(server_.WaitForRequests(U("slow"), 1, std::chrono::seconds(5)));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Destroy(std::move(queue), kDownloadStop).stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3) * quon::testing::kTimeScale);
}

TEST_F(DownloadQueueTest, ChildrenWaitForTheirSettings) {
  // The last link's probe is held back: while it is, child 1 must not be
  // fetched (it would be fetched without E and never expanded).
  auto gate = std::make_shared<Gate>();
  Page(U("root"), {U("c1"), U("c2"), U("c3")});
  Page(U("c1"), {U("g1")});
  Page(U("c2"), {});
  server_.Set(U("c3"), FakeAnswer{.body = HypertextBody({}), .gate = gate});
  Page(U("g1"), {});
  auto queue = DownloadQueue_Create(Options(2));
  ASSERT_TRUE(queue);
  DownloadQueue_AddItem(*queue, Root(U("root"), 3));
  ASSERT_TRUE(server_.WaitForRequests(U("c1"), 1, quon::testing::Scaled(std::chrono::seconds(5))));
  ASSERT_TRUE(
      quon::testing::WaitUntil("c3's probe held", std::chrono::seconds(5), [&] { return gate->Waiting() == 1; }));
  {
    // Child 1 has no item yet, or one held for its settings: no worker can
    // take it while c3's probe is held.
    std::lock_guard lock(queue->mutex);
    for (const auto& item : queue->items) {
      if (item->entry->text == U("c1")) {
        EXPECT_EQ(item->state, kItemHeld);
      }
    }
  }
  EXPECT_EQ(server_.Requests(U("c1")), 1);
  gate->Open();
  Destroy(std::move(queue), kDownloadFinish);
  EXPECT_EQ(server_.Requests(U("c1")), 2);
  EXPECT_EQ(server_.Requests(U("g1")), 2);  // c1 was expanded, g1 fetched at level 2
  EXPECT_EQ(Texts(), (std::vector<std::string>{U("root"), U("c1"), U("g1"), U("c2"), U("c3")}));
}

TEST_F(DownloadQueueTest, LevelsDoNotDependOnWhichFetchEndsFirst) {
  // x is two links from the root through a, three through b and y. a's
  // first link is held back, so b's subtree is ready long before a's links
  // are read: x must still join under a, at level 2, as with one worker.
  auto gate = std::make_shared<Gate>();
  Page(U("root"), {U("a"), U("b")});
  Page(U("a"), {U("g"), U("x")});
  server_.Set(U("g"), FakeAnswer{.body = HypertextBody({}), .gate = gate});
  Page(U("b"), {U("y")});
  Page(U("y"), {U("x")});
  Page(U("x"), {});
  auto queue = DownloadQueue_Create(Options(3));
  ASSERT_TRUE(queue);
  DownloadQueue_AddItem(*queue, Root(U("root"), 3));
  ASSERT_TRUE(server_.WaitForRequests(U("y"), 1, std::chrono::seconds(5)));  // b's links are read
  // y waits for a's links: it is neither in the list nor fetched yet.
  EXPECT_FALSE(server_.WaitForRequests(U("y"), 2, std::chrono::milliseconds(300)));
  gate->Open();
  Destroy(std::move(queue), kDownloadFinish);
  const std::uint8_t h = kUrlFlagLinkAdded;
  EXPECT_EQ(Rows(), (std::vector<Row>{{U("root"), 0, 0}, {U("a"), 1, h}, {U("g"), 2, h}, {U("x"), 2, h},
                                       {U("b"), 1, h}, {U("y"), 2, h}}));
}

// A site of 40 pages whose links reach most pages along paths of different
// lengths, with answers of different delays.
void MeshSite(FakeQhttpServer& server, std::vector<std::string>& pages) {
  constexpr int kPages = 40;
  for (int i = 0; i < kPages; ++i) pages.push_back(U("p") + std::to_string(i));
  for (int i = 0; i < kPages; ++i) {
    std::vector<std::string> links;
    for (const int to : {i * 3 + 1, i * 3 + 2, i + 17, i * 7 + 5}) links.push_back(pages[static_cast<std::size_t>(to % kPages)]);
    if (i % 4 == 0) links.push_back(pages[static_cast<std::size_t>(i)] + "#top");
    server.Set(pages[static_cast<std::size_t>(i)], FakeAnswer{.body = HypertextBody(links, std::string(40 + i * 37 % 200, 'x')),
                                                              .delayMs = (i * 7) % 5 * 2});
  }
}

TEST_F(DownloadQueueTest, TenWorkersBuildTheListOfOne) {
  std::vector<std::string> pages;
  MeshSite(server_, pages);
  for (const int maxsize : {0, 3, 1000}) {
    SCOPED_TRACE("maxsize " + std::to_string(maxsize));
    std::vector<Row> one;
    // One worker asking for everything; ten sharing answers; ten not.
    for (const int workers : {1, 10, 10}) {
      URLList_Clear(*list_);
      auto options = Options(workers);
      options.shareAnswers = workers == 10 && one.size() != 0 && maxsize != 3;
      RunQueue(options, {Root(pages[0], 3, maxsize)});
      if (workers == 1) {
        one = Rows();
        EXPECT_GT(one.size(), maxsize == 3 ? 1u : 20u);
      } else {
        EXPECT_EQ(Rows(), one);
      }
    }
  }
}

TEST_F(DownloadQueueTest, ExpansionsWithOtherSettingsBuildTheListOfOne) {
  // Two of the caller's entries of other depths, over one site.
  std::vector<std::string> pages;
  MeshSite(server_, pages);
  std::vector<Row> one;
  for (const int workers : {1, 10}) {
    SCOPED_TRACE(workers);
    URLList_Clear(*list_);
    auto options = Options(workers);
    options.shareAnswers = workers == 10;
    RunQueue(options, {Root(pages[0], 3), Root(pages[20], 2)});
    if (workers == 1) one = Rows();
    else EXPECT_EQ(Rows(), one);
  }
}

TEST_F(DownloadQueueTest, AnswersAreReadAsTheyArriveNotInLinkOrder) {
  // p asks for "slow" and then for a; q needs a's answer, which p asked for
  // first. While slow's answer is held back, p reads a's as it comes and
  // keeps it, so q reads on past a, and its eleventh link goes out.
  auto gate = std::make_shared<Gate>();
  server_.Set(U("slow"), FakeAnswer{.body = HypertextBody({}), .gate = gate});
  Page(U("p"), {U("slow"), U("a")});
  std::vector<std::string> links = {U("a")};
  for (int i = 0; i < 9; ++i) links.push_back(U("f") + std::to_string(i));
  links.push_back(U("late"));
  for (std::size_t i = 1; i < links.size(); ++i) Page(links[i], {});
  Page(U("a"), {});
  // q's own answer comes later, when p has asked for a.
  server_.Set(U("q"), FakeAnswer{.body = HypertextBody(links), .delayMs = 300});
  auto options = Options(2);
  options.shareAnswers = true;
  auto queue = DownloadQueue_Create(options);
  ASSERT_TRUE(queue);
  DownloadQueue_AddItem(*queue, Root(U("p"), 1));
  DownloadQueue_AddItem(*queue, Root(U("q"), 1));
  EXPECT_TRUE(server_.WaitForRequests(U("late"), 1, std::chrono::seconds(5)));
  EXPECT_FALSE(gate->IsOpen());
  gate->Open();
  Destroy(std::move(queue), kDownloadFinish);
  EXPECT_EQ(server_.Requests(U("a")), 1);
}

TEST_F(DownloadQueueTest, LinksOfPagesWaitingForTheirTurnAreProbedAhead) {
  // a's only link is held back, so b's entries wait for a's turn; c's own
  // link is asked for meanwhile. Every page is asked for once, and the list
  // is the one of a single worker.
  auto gate = std::make_shared<Gate>();
  Page(U("root"), {U("a"), U("b")});
  Page(U("a"), {U("slow")});
  server_.Set(U("slow"), FakeAnswer{.body = HypertextBody({}), .gate = gate});
  Page(U("b"), {U("c")});
  Page(U("c"), {U("d")});
  Page(U("d"), {});
  auto options = Options(4);
  options.shareAnswers = true;
  auto queue = DownloadQueue_Create(options);
  ASSERT_TRUE(queue);
  DownloadQueue_AddItem(*queue, Root(U("root"), 3));
  EXPECT_TRUE(server_.WaitForRequests(U("d"), 1, std::chrono::seconds(5)));
  EXPECT_FALSE(gate->IsOpen());
  gate->Open();
  Destroy(std::move(queue), kDownloadFinish);
  const std::uint8_t h = kUrlFlagLinkAdded;
  EXPECT_EQ(Rows(), (std::vector<Row>{{U("root"), 0, 0}, {U("a"), 1, h}, {U("slow"), 2, h}, {U("b"), 1, h},
                                       {U("c"), 2, h}, {U("d"), 3, h}}));
  for (const char* page : {"root", "a", "slow", "b", "c", "d"}) EXPECT_EQ(server_.Requests(U(page)), 1) << page;
}

TEST_F(DownloadQueueTest, APageIsAskedForOnceWhateverItsFragment) {
  // The fragments of a page, its probe and its fetches share one answer;
  // the archive's documents are the very same, whether the workers make
  // them ahead or the finisher does.
  Page(U("root"), {U("a#1"), U("a#2"), U("a"), U("b"), U("a#3")});
  Page(U("a"), {U("b#x")});
  Page(U("b"), {U("a#1")});
  struct Run {
    const char* name;
    bool share;
    bool prepare;
  };
  std::vector<std::vector<std::uint8_t>> alone;
  for (const Run run : {Run{"alone", false, false}, Run{"shared", true, false}, Run{"made ahead", true, true}}) {
    SCOPED_TRACE(run.name);
    URLList_Clear(*list_);
    const int before = server_.TotalRequests();
    auto collection = DocCollection_new();
    auto options = Options(10);
    options.shareAnswers = run.share;
    options.writer = MakeCollectionWriter(*collection);
    if (run.prepare) options.prepare = MakeCollectionPrepare();
    options.writerContext = collection.get();
    const auto summary = RunQueue(options, {Root(U("root"), 3)});
    EXPECT_EQ(summary.fetched, 7u);  // root, a#1, b#x, a#2, a, b, a#3
    if (!run.share) {
      alone = Documents(*collection);
      continue;
    }
    EXPECT_EQ(server_.TotalRequests() - before, 3);
    EXPECT_EQ(Documents(*collection), alone);
  }
}

TEST_F(DownloadQueueTest, SharedAnswersWaitForTheFirstAndFailuresOnTheWayAreNotShared) {
  auto gate = std::make_shared<Gate>();
  server_.Set(U("slow"), FakeAnswer{.body = HypertextBody({}, "slow"), .gate = gate});
  server_.Set(U("gone"), FakeAnswer{.status = 404, .type = ""});
  server_.Set(U("broken"), FakeAnswer{.status = 500, .body = HypertextBody({}, "error page")});
  server_.Set(U("cut"), FakeAnswer{.body = HypertextBody({}, "cut"), .closeAfterHeaders = true});
  std::vector<URLEntry*> entries;
  for (const char* page : {"slow", "gone", "broken", "cut"}) {
    for (const char* fragment : {"#1", "#2", "#3"}) {
      entries.push_back(URLList_AddUnique(*list_, list_->tail, U(page) + fragment));
    }
  }
  auto options = Options(4);
  options.shareAnswers = true;
  auto queue = DownloadQueue_Create(options);
  ASSERT_TRUE(queue);
  for (URLEntry* e : entries) DownloadQueue_AddItem(*queue, e);
  // The other fetches of "slow" wait for the first one's answer.
  ASSERT_TRUE(WaitForPageRequest(U("slow")));
  ASSERT_TRUE(WaitForSharers(*queue, 2));
  EXPECT_EQ(PageRequests(U("slow")), 1);
  gate->Open();
  const auto summary = Destroy(std::move(queue), kDownloadFinish);
  EXPECT_EQ(PageRequests(U("slow")), 1);
  // The server's refusal is its answer for the page; a 500 and an answer
  // cut short are not: each address asks for itself.
  EXPECT_EQ(PageRequests(U("gone")), 1);
  EXPECT_EQ(PageRequests(U("broken")), 3);
  EXPECT_EQ(PageRequests(U("cut")), 3);
  EXPECT_EQ(summary.fetched, 6u);
  ASSERT_EQ(summary.failedPages.size(), 6u);
  for (const auto& failure : summary.failedPages) {
    EXPECT_EQ(failure.code, failure.url.starts_with(U("gone")) ? kQhttpNotFound : kQhttpNetworkError) << failure.url;
  }
  for (URLEntry* e : entries) {
    const std::string page = e->text.substr(0, e->text.find('#'));
    const std::size_t size = page == U("slow")     ? HypertextBody({}, "slow").size()
                             : page == U("broken") ? HypertextBody({}, "error page").size()
                                                   : 0;
    EXPECT_EQ(e->size, size) << e->text;
  }
}

TEST_F(DownloadQueueTest, StopEndsFetchesWaitingForASharedAnswer) {
  server_.Set(U("slow"), FakeAnswer{.neverAnswer = true});
  auto options = Options(3);
  options.shareAnswers = true;
  auto queue = DownloadQueue_Create(options);
  ASSERT_TRUE(queue);
  for (const char* fragment : {"#1", "#2", "#3"}) {
    DownloadQueue_AddItem(*queue, URLList_AddUnique(*list_, list_->tail, U("slow") + fragment));
  }
  ASSERT_TRUE(WaitForPageRequest(U("slow")));
  ASSERT_TRUE(WaitForSharers(*queue, 2));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Destroy(std::move(queue), kDownloadStop).stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3) * quon::testing::kTimeScale);
  EXPECT_EQ(PageRequests(U("slow")), 1);
}

TEST_F(DownloadQueueTest, ServerThatCannotBeReached) {
  int port = 0;
  { FakeQhttpServer gone; port = gone.port(); }
  for (const bool quiet : {false, true}) {
    auto options = Options();
    options.publisherPort = port;
    options.quiet = quiet;
    EXPECT_EQ(DownloadQueue_Create(options), nullptr);
  }
  EXPECT_EQ(sink_.Messages(), (std::vector<std::string>{"Error|An error occured connecting to QuonPublisher"}));
  // A second queue in the same process is refused the same way.
  auto first = DownloadQueue_Create(Options());
  ASSERT_TRUE(first);
  EXPECT_EQ(DownloadQueue_Create(Options()), nullptr);
  EXPECT_EQ(sink_.Messages().size(), 2u);
  Destroy(std::move(first), kDownloadFinish);
  auto third = DownloadQueue_Create(Options());
  EXPECT_TRUE(third);
  Destroy(std::move(third), kDownloadFinish);
}

TEST_F(DownloadQueueTest, WriterOncePerDocumentWithTenWorkers) {
  auto collection = DocCollection_new();
  std::vector<URLEntry*> entries;
  auto image = PDB_new("i", webdoc::kTypeImage, webdoc::kCreatorViewer, 0);
  PDB_addRecord(*image, 4);
  const auto imageBytes = PDB_serialize(*image);
  for (int i = 0; i < 30; ++i) {
    const std::string url = U("doc" + std::to_string(i));
    FakeAnswer a{.body = HypertextBody({}, url), .delayMs = i % 3};
    if (i % 3 == 1) a = {.type = "text/x-qimagemap", .body = testing::ImageMapBody({}, url)};
    if (i % 6 == 2) a = {.type = "image/x-qif", .body = std::string(imageBytes->begin(), imageBytes->end())};
    if (i % 6 == 5) a = {.status = 404, .type = ""};
    server_.Set(url, a);
    entries.push_back(URLList_AddUnique(*list_, list_->tail, url));
  }
  std::mutex m;
  std::map<std::string, int> writes;
  auto options = Options(10);
  const auto collect = MakeCollectionWriter(*collection);
  options.writer = [&](DownloadQueue& q, DownloadItem& item) {
    {
      std::lock_guard lock(m);
      ++writes[item.snapshot.text];
    }
    collect(q, item);
  };
  std::atomic<int> progress{0};
  options.fetchProgress = [&](std::string_view, int position) {
    EXPECT_EQ(position, 0);
    ++progress;
  };
  const auto summary = RunQueue(options, entries);
  EXPECT_EQ(progress.load(), 30);
  EXPECT_EQ(summary.fetched, 25u);
  EXPECT_EQ(writes.size(), 25u);
  for (const auto& [url, n] : writes) EXPECT_EQ(n, 1) << url;
  std::set<std::string> names;
  for (const auto& node : collection->nodes) names.insert(reinterpret_cast<const char*>(node.pdb->name));
  std::set<std::string> expected;
  for (int i = 0; i < 10; ++i) expected.insert("hypt" + std::to_string(i) + ".pdb");
  for (int i = 0; i < 10; ++i) expected.insert("imgmap" + std::to_string(i) + ".pdb");
  for (int i = 0; i < 5; ++i) expected.insert("img" + std::to_string(i) + ".pdb");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(summary.failedPages.size(), 5u);
}

TEST_F(DownloadQueueTest, ItemsRemovedOnceDoneLeaveTheOthersToBeWrittenInOrder) {
  auto collection = DocCollection_new();
  std::vector<URLEntry*> entries;
  for (const char* page : {"a", "b", "c", "d"}) {
    server_.Set(U(page), FakeAnswer{.body = HypertextBody({}, page)});
    entries.push_back(URLList_AddUnique(*list_, list_->tail, U(page)));
  }
  std::vector<std::string> written;
  auto options = Options();
  const auto collect = MakeCollectionWriter(*collection);
  options.writer = [&](DownloadQueue& q, DownloadItem& item) {
    written.push_back(item.snapshot.text);
    collect(q, item);
  };
  auto queue = DownloadQueue_Create(options);
  ASSERT_TRUE(queue);
  DownloadItem* a = DownloadQueue_AddItem(*queue, entries[0]);
  DownloadItem* b = DownloadQueue_AddItem(*queue, entries[1]);
  ASSERT_TRUE(quon::testing::WaitUntil("the first two items ending", std::chrono::seconds(5), [&] {
    std::lock_guard lock(queue->mutex);
    return (a->state & b->state & kItemDone) != 0;
  }));
  EXPECT_TRUE(DownloadQueue_RemoveItem(*queue, a));
  DownloadQueue_AddItem(*queue, entries[2]);
  DownloadQueue_AddItem(*queue, entries[3]);
  Destroy(std::move(queue), kDownloadFinish);
  EXPECT_EQ(written, (std::vector<std::string>{U("a"), U("b"), U("c"), U("d")}));
}

TEST_F(DownloadQueueTest, DestroyClearsTheQueueOnlyFlags) {
  // A mark left by a stopped queue must not give a later entry E for good.
  URLEntry* stale = URLList_AddUnique(*list_, nullptr, U("stale"));
  stale->flags = kUrlFlagAwaitingSettings | kUrlFlagLinkAdded;
  URLEntry* added = URLList_AddUnique(*list_, stale, U("added"));
  added->flags = kUrlFlagAddedByQueue | kUrlFlagExpand | kUrlFlagLinkAdded;
  RunQueue(Options(), {});
  EXPECT_EQ(stale->flags, kUrlFlagLinkAdded);
  EXPECT_EQ(added->flags, kUrlFlagLinkAdded);
}

TEST(TransferMessagesTest, ErrorTable) {
  RecordingSink sink;
  for (int code = 0; code <= 13; ++code) {
    EXPECT_EQ(ShowTransferError(code, true, &sink), code != 0 && code != 11) << code;
    ShowTransferError(code, false, &sink);
  }
  EXPECT_EQ(sink.Messages(), (std::vector<std::string>{
                                 "Error|An unspecified error occured",
                                 "Error|A network error occured",
                                 "Error|An error occured connecting to QuonPublisher",
                                 "Error|QuonPublisher required authentication",
                                 "Error|Web server required authentication",
                                 "Error|This URL is unknown or does not exist",
                                 "Error|The proxy or webserver does not allow access to this URL",
                                 "Error|Out of memory",
                             }));
}

}  // namespace
}  // namespace quon
