// The transfer end to end: the download queue starts the real built-in
// server, which fetches real manual pages (the libqr manual under
// /usr/share/doc) from Python's http.server on 127.0.0.1 and converts them.
// Archives are checked by the layout reader of the tests and by Perl's
// Palm::PDB.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "converter/channels/DocCollection.h"
#include "converter/channels/DocumentContent.h"
#include "converter/channels/DownloadQueue.h"
#include "converter/channels/QhttpClient.h"
#include "converter/channels/TransferMessages.h"
#include "converter/channels/UrlListFile.h"
#include "tests/converter/channels/RecordingTransferSink.h"
#include "converter/channels/WebArchive.h"
#include "converter/pdb/PDB.h"
#include "converter/server/Server.h"
#include "converter/server/ServerLog.h"
#include "platform/net/Tcp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/PalmPdbDump.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

namespace fs = std::filesystem;

const fs::path kManual = "/usr/share/doc/liblqr-1-0-dev/html";
// Five pages of the manual that link each other three levels deep from
// about-this-doc.html; their links to the pages left out answer 404.
const std::vector<std::string> kSmallSite = {"about-this-doc.html", "Introduction.html", "seam-carve.html",
                                             "overview.html", "basic.html"};
const std::string kTools = QUON_SOURCE_DIR "/tests/converter/channels/tools/";

using RecordingSink = testing::RecordingTransferSink;

// Python's http.server over a folder, for the life of the object.
class DocOrigin {
 public:
  explicit DocOrigin(const fs::path& folder)
      : process_({"/usr/bin/python3", kTools + "doc_origin.py", folder.string()}) {
    const std::string line = process_.readLine();
    if (!line.starts_with("PORT ")) throw std::runtime_error("origin did not start: " + line);
    port_ = std::stoi(line.substr(5));
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  int port() const { return port_; }

 private:
  testing::ChildProcess process_;
  int port_ = 0;
};

class TransferEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kManual / "index.html")) GTEST_SKIP() << "no manual at " << kManual;
    QHTTPClient_SetCancel(0);
    QHTTPClient_SetBuiltInServerPort(0);
  }
  void TearDown() override {
    QHTTPClient_SetCancel(0);
    QHTTPClient_SetBuiltInServerPort(kBuiltInServerPort);
  }

  DownloadQueueOptions Options() {
    DownloadQueueOptions o;
    o.list = list_.get();
    o.messages = &sink_;
    o.stop = &stop_;
    o.depthMask = 138;
    return o;
  }
  URLEntry* Root(const std::string& url, int depth, int maxsize = 0) {
    URLEntry* e = URLList_AddUnique(*list_, list_->tail, url);
    e->flags = kUrlFlagExpand;
    e->linkdepth = depth;
    e->maxsize = maxsize;
    e->constraindomain = 1;
    return e;
  }
  DownloadSummary Run(DownloadQueueOptions options, std::vector<URLEntry*> entries) {
    auto queue = DownloadQueue_Create(std::move(options));
    EXPECT_TRUE(queue);
    if (!queue) return {};
    for (URLEntry* e : entries) DownloadQueue_AddItem(*queue, e);
    return DownloadQueue_Destroy(std::move(queue), kDownloadFinish);
  }
  std::map<std::string, std::uint32_t> Levels() const {
    std::map<std::string, std::uint32_t> levels;
    for (const URLEntry* e = list_->head; e != nullptr; e = e->next) levels[e->text] = e->level;
    return levels;
  }
  std::uint32_t MaxLevel() const {
    std::uint32_t m = 0;
    for (const URLEntry* e = list_->head; e != nullptr; e = e->next) m = std::max(m, e->level);
    return m;
  }
  // The list is in depth-first order: a level never rises by more than one.
  void ExpectTreeOrder() const {
    std::uint32_t previous = 0;
    for (const URLEntry* e = list_->head; e != nullptr; e = e->next) {
      EXPECT_LE(e->level, previous + 1) << e->text;
      previous = e->level;
      EXPECT_EQ(e->flags & (kUrlFlagAwaitingSettings | kUrlFlagAddedByQueue), 0) << e->text;
    }
  }
  std::vector<std::string> AnswerLog() const {
    std::ifstream in(ServerFolder() / "logfile_out.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The pages of kSmallSite in a folder of their own.
  fs::path SmallSite() {
    const fs::path site = folder_ / "site";
    fs::create_directories(site);
    for (const auto& page : kSmallSite) fs::copy_file(kManual / page, site / page);
    return site;
  }
  static bool InSmallSite(const std::string& url) {
    const std::string page = url.substr(url.rfind('/') + 1);
    return std::find(kSmallSite.begin(), kSmallSite.end(), page.substr(0, page.find('#'))) != kSmallSite.end();
  }
  std::string ReadArchive(PDB& archive, const std::string& mode = "") {
    const auto bytes = PDB_serialize(archive);
    EXPECT_TRUE(bytes);
    testing::WriteFileBytes(folder_ / "card.pdb", *bytes);
    return testing::RunCommand("python3 " + kTools + "read_web_archive.py " + mode + " '" +
                               (folder_ / "card.pdb").string() + "'");
  }

  testing::TempFolder folder_;
  testing::TempFolder state_;
  testing::ScopedEnv stateHome_{"XDG_STATE_HOME", state_.path().c_str()};
  std::unique_ptr<URLList> list_ = URLList_New();
  RecordingSink sink_;
  std::atomic<std::uint8_t> stop_{0};
};

TEST_F(TransferEndToEndTest, LinkDepthOneTwoThree) {
  DocOrigin origin(SmallSite());
  const std::string root = origin.Url("about-this-doc.html");
  std::map<std::string, std::uint32_t> previous;
  for (int depth = 1; depth <= 3; ++depth) {
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> alone;
    // Each depth once asking the server for every probe and fetch, once
    // sharing its answers: the same list, from fewer requests.
    for (const bool share : {false, true}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + (share ? ", shared answers" : ""));
      URLList_Clear(*list_);
      const std::size_t logBefore = AnswerLog().size();
      std::atomic<int> requests{0};
      auto options = Options();
      options.shareAnswers = share;
      options.fetchProgress = [&](std::string_view, int) { ++requests; };
      URLEntry* entry = Root(root, depth);
      const auto summary = Run(options, {entry});
      EXPECT_TRUE(summary.failedPages.empty());
      EXPECT_GT(entry->size, 0u);
      EXPECT_EQ(entry->flags, 0);
      EXPECT_EQ(MaxLevel(), static_cast<std::uint32_t>(depth));
      ExpectTreeOrder();
      // Pages of the site are sized (converted length + 1024); the ones left
      // out answered 404 and have no size. Entries above the last level were
      // fetched, the last level only probed. Other hosts never join.
      std::size_t fetchable = 1;
      std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> rows;
      for (const URLEntry* e = list_->head; e != nullptr; e = e->next) {
        rows.emplace_back(e->text, e->level, e->size);
        if (e == list_->head) continue;
        EXPECT_EQ(e->flags, kUrlFlagLinkAdded) << e->text;
        EXPECT_TRUE(e->text.starts_with(origin.Url(""))) << e->text;
        if (InSmallSite(e->text)) {
          EXPECT_GT(e->size, 1024u) << e->text;
        } else {
          EXPECT_EQ(e->size, 0u) << e->text;
        }
        fetchable += e->level < static_cast<std::uint32_t>(depth) && InSmallSite(e->text);
      }
      EXPECT_EQ(summary.fetched, fetchable);
      const std::size_t answers = AnswerLog().size() - logBefore;
      if (!share) {
        // One answer line for each fetch and each probe.
        EXPECT_EQ(answers, static_cast<std::size_t>(requests.load()));
        alone = rows;
        continue;
      }
      EXPECT_EQ(rows, alone);
      EXPECT_LT(answers, static_cast<std::size_t>(requests.load()));
      // Every deeper run keeps what the shallower one found.
      const auto levels = Levels();
      for (const auto& [url, level] : previous) {
        ASSERT_TRUE(levels.contains(url)) << url;
        EXPECT_EQ(levels.at(url), level) << url;
      }
      previous = levels;
    }
  }
  EXPECT_GT(previous.size(), kSmallSite.size());
  EXPECT_TRUE(sink_.Messages().empty());
}

TEST_F(TransferEndToEndTest, AddressesOfOneKeyGetTheSameAnswer) {
  // What sharing answers relies on, asked of the real server: pages of the
  // manual, a page of links relative to itself and typed files, each under
  // its own address and under fragments.
  testing::TempFolder site;
  for (const char* page : {"index.html", "api-manual.html", "seam-carve.html", "basic.html"}) {
    fs::copy_file(kManual / page, site / page);
  }
  const std::string own = "<html><head><title>Own</title></head><body><a href=\"\">self</a> <a href=\"#n\">n</a> "
                          "<a href=\"#\">top</a> <a href=\"?q=1\">query</a> <a href=\"./\">folder</a> "
                          "<a name=\"n\">anchor</a> <img src=\"pic.png\" alt=\"pic\"></body></html>";
  testing::WriteFileBytes(site / "own.html", {own.begin(), own.end()});
  const std::string text = "plain text\nwith lines\n";
  testing::WriteFileBytes(site / "notes.txt", {text.begin(), text.end()});
  testing::RunCommand("convert -size 40x30 xc:blue '" + (site / "pic.png").string() + "'");
  DocOrigin origin(site.path());
  ASSERT_EQ(QHTTPClient_Startup(false, nullptr, 0), 0);
  std::size_t shared = 0;
  for (const char* page : {"index.html", "api-manual.html", "seam-carve.html", "basic.html", "own.html", "notes.txt",
                           "pic.png"}) {
    std::map<std::string, std::vector<std::string>> byKey;  // key -> answers (kind, status, body)
    for (const char* fragment : {"", "#a", "#about-enlarge", "#", "#a.overview", "#x.txt", "#%2Etxt"}) {
      const std::string url = origin.Url(page) + fragment;
      QHTTPRequest r;
      ASSERT_EQ(QHTTPRequest_Run(r, url, -1), 0) << url;
      byKey[AnswerMemo::KeyOf(url)].push_back(std::to_string(r.contentKind) + " " + std::to_string(r.status) + " " +
                                               std::string(r.body.begin(), r.body.end()));
    }
    for (const auto& [key, answers] : byKey) {
      for (const auto& answer : answers) EXPECT_EQ(answer, answers.front()) << key;
      shared += answers.size() - 1;
    }
  }
  // Each page under its fragments but "#x.txt" and "#%2Etxt"; the typed
  // "notes.txt" and "pic.png" apart from their fragments.
  EXPECT_EQ(shared, 5u * 4u + 2u * 3u);
  QHTTPClient_Shutdown();
}

TEST_F(TransferEndToEndTest, SharedAnswersWriteTheSameArchive) {
  // "Save to Card" of the manual two levels deep, asking the server for
  // every entry and sharing answers: byte for byte the same records (only
  // the archive's dates in its header may differ).
  DocOrigin origin(kManual);
  std::vector<std::vector<std::uint8_t>> alone;
  std::size_t answersAlone = 0;
  for (const bool share : {false, true}) {
    SCOPED_TRACE(share ? "shared answers" : "alone");
    URLList_Clear(*list_);
    auto collection = DocCollection_new();
    auto options = Options();
    options.shareAnswers = share;
    options.writer = MakeCollectionWriter(*collection);
    options.writerContext = collection.get();
    const std::size_t logBefore = AnswerLog().size();
    const auto summary = Run(options, {Root(origin.Url("index.html"), 2)});
    const std::size_t answers = AnswerLog().size() - logBefore;
    auto archive = WebArchive_build(*collection, "card.pdb");
    std::vector<std::vector<std::uint8_t>> records;
    for (const PDBRecord& r : archive->records) records.push_back(r.data);
    if (!share) {
      EXPECT_GT(summary.fetched, 100u);
      alone = std::move(records);
      answersAlone = answers;
      continue;
    }
    ASSERT_EQ(records.size(), alone.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(records[i] == alone[i]) << "record " << i;
    // One request for each page of the manual, whatever its fragments.
    std::set<std::string> pages;
    for (const URLEntry* e = list_->head; e != nullptr; e = e->next) pages.insert(e->text.substr(0, e->text.find('#')));
    EXPECT_EQ(answers, pages.size()) << answersAlone << " without sharing";
  }
}

TEST_F(TransferEndToEndTest, SaveToCardWritesAnArchiveOfTheManual) {
  DocOrigin origin(kManual);
  Root(origin.Url("index.html"), 1);
  Run(Options(), {list_->head});  // "Add": learn the links
  ASSERT_GT(list_->count, 20u);
  // "Save to Card": fetch every entry of the list into one archive.
  auto collection = DocCollection_new();
  auto options = Options();
  options.writer = MakeCollectionWriter(*collection);
  options.writerContext = collection.get();
  std::vector<URLEntry*> entries;
  for (URLEntry* e = list_->head; e != nullptr; e = e->next) entries.push_back(e);
  const auto summary = Run(options, entries);
  EXPECT_EQ(summary.fetched, list_->count);
  EXPECT_EQ(collection->nodes.size(), list_->count);
  WebArchiveReport report;
  auto archive = WebArchive_build(*collection, "card.pdb", &report);
  EXPECT_EQ(report.omittedDocuments, 0u);
  const std::string json = ReadArchive(*archive);
  // The start document is the root, wherever the finisher put it.
  EXPECT_NE(json.find("\"start\": \"weba://card.pdb?"), std::string::npos) << json.substr(0, 300);
  // A document for each page, whatever fragments its entries have.
  std::set<std::string> pages;
  for (const URLEntry* e = list_->head; e != nullptr; e = e->next) pages.insert(e->text.substr(0, e->text.find('#')));
  EXPECT_NE(json.find("\"counts\": [" + std::to_string(pages.size()) + ", 0, 0, 0]"), std::string::npos);
  EXPECT_EQ(report.includedDocuments + report.mergedDocuments, list_->count);
  // The root's links to collected pages now lead into the archive.
  EXPECT_NE(json.find("\"weba://card.pdb?"), std::string::npos);
  const std::string perl = testing::PalmPdbDump(folder_ / "card.pdb");
  EXPECT_TRUE(perl.starts_with(testing::PdbDumpNameLine("card.pdb") +
                               "type WebA\ncreator View\nattributes 0000\nappinfo none\nrecords " +
                               std::to_string(archive->records.size()) + "\n"))
      << perl.substr(0, 200);
}

TEST_F(TransferEndToEndTest, ASelfLinkingPageIsArchivedOnce) {
  // One 60 KB page that links to itself under 1,000 fragments: an entry for
  // each of the first 255 link texts, one request to the server, and one
  // document in the archive, every link of which leads to itself.
  std::string html = "<html><head><title>Sections</title></head><body>";
  for (int i = 0; i < 1000; ++i) {
    html += "<h2><a name=\"f" + std::to_string(i) + "\">Section " + std::to_string(i) + "</a></h2><p><a href=\"#f" +
            std::to_string(i) + "\">here</a> " + std::string(20, 'x') + "</p>\n";
  }
  html += "</body></html>";
  ASSERT_GT(html.size(), 60000u);
  testing::WriteFileBytes(folder_ / "self.html", {html.begin(), html.end()});
  DocOrigin origin(folder_.path());
  const std::string root = origin.Url("self.html");
  auto collection = DocCollection_new();
  auto options = Options();
  options.writer = MakeCollectionWriter(*collection);
  options.writerContext = collection.get();
  const std::size_t logBefore = AnswerLog().size();
  Run(options, {Root(root, 1)});
  EXPECT_EQ(AnswerLog().size() - logBefore, 1u);
  EXPECT_EQ(collection->nodes.size(), 256u);

  // The list as ever: an entry for each link text, in link order.
  const std::uint32_t size = list_->head->size;
  std::string lines = root + " - 0 " + std::to_string(size) + "\n";
  for (int i = 0; i < 255; ++i) lines += root + "#f" + std::to_string(i) + " H 1 " + std::to_string(size + 1024) + "\n";
  const auto serialized = URLList_Serialize(*list_);
  ASSERT_TRUE(serialized);
  EXPECT_EQ(*serialized, lines);

  WebArchiveReport report;
  auto archive = WebArchive_build(*collection, "card.pdb", &report);
  EXPECT_EQ(report.includedDocuments, 1u);
  EXPECT_EQ(report.mergedDocuments, 255u);
  ASSERT_EQ(archive->records.size(), 4u);
  const auto& record0 = std::next(archive->records.begin(), 2)->data;
  const int links = Hypertext_countLinks(record0, ContentForm::kRecord);
  EXPECT_GE(links, 255);
  for (int i = 0; i < links; ++i) EXPECT_EQ(Hypertext_getLink(record0, i, ContentForm::kRecord), "weba://card.pdb?1");
  const std::string json = ReadArchive(*archive);
  EXPECT_NE(json.find("\"counts\": [1, 0, 0, 0], \"start\": \"weba://card.pdb?1\""), std::string::npos)
      << json.substr(0, 300);
}

TEST_F(TransferEndToEndTest, FragmentLinksOfASmallTreeLeadToTheirPages) {
  // Four pages that link each other, and themselves, under fragments and
  // without: a document for each page, and no link left to an archived page.
  const std::map<std::string, std::string> site = {
      {"index.html", "<a name=main>Start</a> <a href=\"a.html#top\">a top</a> <a href=\"a.html#s1\">a one</a> "
                     "<a href=\"b.html\">b</a> <a href=\"b.html#x\">b x</a> <a href=\"#main\">again</a>"},
      {"a.html", "<a name=top>Page a</a> <a href=\"index.html#main\">home</a> <a href=\"b.html#y\">b y</a> "
                 "<a href=\"#s2\">below</a> <a name=s1>one</a> <a name=s2>two</a>"},
      {"b.html", "<a name=x>Page b</a> <a href=\"a.html\">a</a> <a href=\"c.html#q\">c q</a> <a name=y>y</a>"},
      {"c.html", "Page c <a href=\"index.html\">home</a> <a href=\"missing.html#m\">gone</a> <a name=q>q</a>"},
  };
  for (const auto& [name, body] : site) {
    const std::string html = "<html><head><title>" + name + "</title></head><body>" + body + "</body></html>";
    testing::WriteFileBytes(folder_ / name, {html.begin(), html.end()});
  }
  DocOrigin origin(folder_.path());
  auto collection = DocCollection_new();
  auto options = Options();
  options.writer = MakeCollectionWriter(*collection);
  options.writerContext = collection.get();
  Run(options, {Root(origin.Url("index.html"), 3)});
  EXPECT_GT(collection->nodes.size(), site.size());
  auto archive = WebArchive_build(*collection, "card.pdb");
  const std::string json = ReadArchive(*archive);
  EXPECT_NE(json.find("\"counts\": [4, 0, 0, 0]"), std::string::npos) << json.substr(0, 300);
  // Each page's links: into the archive, but for the missing page's.
  std::vector<std::vector<std::uint8_t>> records;
  for (const PDBRecord& r : archive->records) records.push_back(r.data);
  std::size_t archiveLinks = 0;
  for (std::size_t g = 1; g < records.size(); g += 1 + records[g][3]) {
    const auto& record0 = records[g + 1];
    for (int i = 0; i < Hypertext_countLinks(record0, ContentForm::kRecord); ++i) {
      const auto link = Hypertext_getLink(record0, i, ContentForm::kRecord);
      ASSERT_TRUE(link);
      if (link->starts_with("weba://card.pdb?")) ++archiveLinks;
      else EXPECT_EQ(link->substr(0, link->find('#')), origin.Url("missing.html"));
    }
  }
  EXPECT_EQ(archiveLinks, 11u);
}

TEST_F(TransferEndToEndTest, OtherHostsRefusedSchemesAndImages) {
  // A small site of our own beside the manual: a page, a picture, a link to
  // another host name and an https link the server refuses.
  testing::TempFolder site;
  fs::copy_file(kManual / "index.html", site / "manual.html");
  testing::RunCommand("convert -size 40x30 xc:red '" + (site / "pic.png").string() + "'");
  DocOrigin origin(site.path());
  const std::string other = "http://localhost:" + std::to_string(origin.port()) + "/manual.html";
  const std::string secure = "https://127.0.0.1:" + std::to_string(origin.port()) + "/x.html";
  const std::string page = "<html><body><a href=\"manual.html\">m</a> <a href=\"pic.png\">p</a> <a href=\"" + other +
                           "\">o</a> <a href=\"" + secure + "\">s</a></body></html>";
  testing::WriteFileBytes(site / "index.html", {page.begin(), page.end()});
  URLEntry* root = Root(origin.Url("index.html"), 2);
  Run(Options(), {root});
  const auto levels = Levels();
  EXPECT_TRUE(levels.contains(origin.Url("manual.html")));
  EXPECT_FALSE(levels.contains(other));  // another host name
  ASSERT_TRUE(levels.contains(origin.Url("pic.png")));
  EXPECT_GT(URLList_Find(*list_, origin.Url("pic.png"))->size, 1024u);  // converted for the handheld
  // https is refused by the server (408): no size.
  ASSERT_NE(URLList_Find(*list_, secure), nullptr);
  EXPECT_EQ(URLList_Find(*list_, secure)->size, 0u);
  // The manual's own links are expanded one more level.
  EXPECT_EQ(MaxLevel(), 2u);

  // The same through the client alone: the picture's kind, https refused.
  ASSERT_EQ(QHTTPClient_Startup(false, nullptr, 0), 0);
  QHTTPRequest r;
  EXPECT_EQ(QHTTPRequest_Run(r, origin.Url("pic.png"), -1), 0);
  EXPECT_EQ(r.contentKind, kQhttpKindImage);
  EXPECT_EQ(QHTTPRequest_Run(r, secure, -1), kQhttpNotAllowed);
  QHTTPClient_Shutdown();
}

TEST_F(TransferEndToEndTest, SizeLimitEndsTheExpansion) {
  DocOrigin origin(kManual);
  URLEntry* root = Root(origin.Url("index.html"), 1, /*KB*/ 20);
  Run(Options(), {root});
  std::uint64_t linkBytes = 0;
  for (const URLEntry* e = list_->head->next; e != nullptr; e = e->next) linkBytes += e->size;
  EXPECT_GT(list_->count, 2u);
  EXPECT_LE(linkBytes, 20u * 1024u);
  URLList_Clear(*list_);
  Run(Options(), {Root(origin.Url("index.html"), 1)});
  EXPECT_GT(list_->count, 20u);  // without the limit, many more
}

TEST_F(TransferEndToEndTest, StopInTheMiddleLeavesAPartialArchive) {
  DocOrigin origin(SmallSite());
  auto collection = DocCollection_new();
  auto options = Options();
  options.writerContext = collection.get();
  const auto collect = MakeCollectionWriter(*collection);
  options.writer = [&](DownloadQueue& queue, DownloadItem& item) {
    collect(queue, item);
    // What the progress window's Stop does, once two pages are written.
    if (collection->nodes.size() == 2) {
      stop_ = 1;
      QHTTPClient_SetCancel(1);
    }
  };
  const auto summary = Run(options, {Root(origin.Url("about-this-doc.html"), 3)});
  EXPECT_TRUE(summary.stopped);
  EXPECT_TRUE(summary.failedPages.empty());
  EXPECT_TRUE(sink_.Messages().empty());
  EXPECT_GE(collection->nodes.size(), 2u);
  EXPECT_LT(collection->nodes.size(), 5u);
  auto archive = WebArchive_build(*collection, "card.pdb");
  const std::string json = ReadArchive(*archive);
  EXPECT_NE(json.find("\"counts\": [" + std::to_string(collection->nodes.size())), std::string::npos) << json.substr(0, 200);
  EXPECT_FALSE(PartialArchiveMessage().empty());
  // The list is left without the queue's own marks.
  for (const URLEntry* e = list_->head; e != nullptr; e = e->next) {
    EXPECT_EQ(e->flags & (kUrlFlagAwaitingSettings | kUrlFlagAddedByQueue), 0) << e->text;
  }
}

TEST_F(TransferEndToEndTest, FailedRootFetchIsReported) {
  DocOrigin origin(kManual);
  const std::string missing = origin.Url("no-such-page.html");
  URLEntry* entry = Root(missing, 2);
  const auto summary = Run(Options(), {entry});
  ASSERT_EQ(summary.failedPages.size(), 1u);
  EXPECT_EQ(summary.failedPages[0].code, kQhttpNotFound);
  EXPECT_EQ(sink_.Messages(),
            (std::vector<std::string>{"Error|The page could not be fetched:\n" + missing +
                                      "\n\nThis URL is unknown or does not exist"}));
  EXPECT_EQ(list_->count, 1u);
  EXPECT_EQ(entry->size, 0u);
}

TEST_F(TransferEndToEndTest, TransferWhileTheConvertersPortIsHeld) {
  // A running converter, or a second test run, holds 23876.
  const testing::HeldPort converter(kBuiltInServerPort);
  DocOrigin origin(SmallSite());
  URLEntry* entry = Root(origin.Url("about-this-doc.html"), 0);
  const auto summary = Run(Options(), {entry});
  EXPECT_EQ(summary.fetched, 1u);
  EXPECT_GT(entry->size, 0u);
  EXPECT_TRUE(sink_.Messages().empty());
}

TEST_F(TransferEndToEndTest, PortHeldByAnotherProgram) {
  // The probe without a host aims at the built-in server's port.
  net::UniqueFd other = net::ListenLoopback(0, 4);
  ASSERT_TRUE(other.Valid());
  QHTTPClient_SetBuiltInServerPort(net::LocalPort(other.Get()));
  EXPECT_EQ(QHTTPClient_Probe(nullptr, 0, 2000), 0);
  // Our server cannot listen there, and the other program is never asked.
  EXPECT_EQ(DownloadQueue_Create(Options()), nullptr);
  EXPECT_EQ(sink_.Messages(), (std::vector<std::string>{"Error|An error occured connecting to QuonPublisher"}));
  other.Reset();
  EXPECT_EQ(QHTTPClient_Probe(nullptr, 0, 2000), kQhttpConnectFailed);
}

}  // namespace
}  // namespace quon
