// The per-document writer and the link readers: names and headers of the
// documents, links read as copies (never simplified in place), and content
// that does not hold together.

#include "converter/channels/DocumentWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeQhttpServer.h"
#include "SimplifiedLinkRewrite.h"
#include "converter/channels/DocCollection.h"
#include "converter/channels/DocumentMemo.h"
#include "converter/channels/DocumentContent.h"
#include "converter/channels/QhttpClient.h"
#include "converter/channels/QhttpUrl.h"
#include "converter/channels/UrlList.h"
#include "converter/channels/WebDocumentFormat.h"

namespace quon {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& s) { return {s.begin(), s.end()}; }

QHTTPRequest Answer(int kind, const std::string& body) {
  QHTTPRequest r;
  r.contentKind = kind;
  r.body = ToBytes(body);
  r.contentLength = static_cast<std::int64_t>(body.size());
  return r;
}

std::string DatabaseImage(std::uint32_t type) {
  auto pdb = PDB_new("source", type, webdoc::kCreatorViewer, 0);
  PDB_addRecord(*pdb, 3)->data = {1, 2, 3};
  const auto image = PDB_serialize(*pdb);
  return {image->begin(), image->end()};
}

URLEntry Entry(const std::string& url, std::uint8_t flags = 0, std::int32_t slot = -1) {
  URLEntry e;
  e.text = url;
  e.flags = flags;
  e.slot = slot;
  return e;
}

std::string Name(const PDB& pdb) { return reinterpret_cast<const char*>(pdb.name); }

TEST(DocumentWriterTest, NamesCountersAndHeaders) {
  auto collection = DocCollection_new();
  FileCounters counters;
  const std::string hypertext = testing::HypertextBody({"http://h/a"});
  const std::string imageMap = testing::ImageMapBody({"http://h/area"}, "http://h/map.gif");
  struct Step {
    int kind;
    std::string body;
    bool written;
  };
  const Step steps[] = {
      {kQhttpKindHypertext, hypertext, true},
      {kQhttpKindImage, DatabaseImage(webdoc::kTypeImage), true},
      {kQhttpKindHypertext, hypertext, true},
      {kQhttpKindImageMap, imageMap, true},
      {kQhttpKindVideo, DatabaseImage(webdoc::kTypeVideo), true},
      {kQhttpKindWebArchive, hypertext, false},
      {kQhttpKindOther, hypertext, false},
      {kQhttpKindImage, DatabaseImage(webdoc::kTypeHypertext), false},  // an image of another type
      {kQhttpKindVideo, "not a database", false},
  };
  int n = 0;
  for (const auto& s : steps) {
    const auto entry = Entry("http://h/" + std::to_string(n), n % 2 ? kUrlFlagLinkAdded : 0);
    ++n;
    EXPECT_EQ(WriteDocumentDatabase(Answer(s.kind, s.body), entry, counters, 0, collection.get(), true), s.written);
  }
  std::vector<std::string> names;
  for (const auto& node : collection->nodes) names.push_back(Name(*node.pdb));
  EXPECT_EQ(names, (std::vector<std::string>{"hypt0.pdb", "img0.pdb", "hypt1.pdb", "imgmap0.pdb", "vid0.pdb"}));
  EXPECT_EQ(counters.hypertext, 2);
  EXPECT_EQ(counters.image, 1);
  EXPECT_EQ(counters.imageMap, 1);
  EXPECT_EQ(counters.video, 1);
  EXPECT_EQ(collection->counts, (std::array<std::uint32_t, 4>{2, 1, 1, 1}));
  // Received images keep their type and creator; the others are new.
  auto it = collection->nodes.begin();
  EXPECT_EQ(it->pdb->type, webdoc::kTypeHypertext);
  EXPECT_EQ((++it)->pdb->type, webdoc::kTypeImage);
  EXPECT_EQ(it->pdb->records.front().data, (Bytes{1, 2, 3}));

  // Header: 1 for the user's own entry, 0 for a link-added one; slot -1 is FFFF.
  EXPECT_EQ(*collection->nodes.front().pdb->appInfo,
            (Bytes{0, 0, 0, 1, 0xFF, 0xFF, 'h', 't', 't', 'p', ':', '/', '/', 'h', '/', '0', 0}));
  EXPECT_EQ((*std::next(collection->nodes.begin())->pdb->appInfo)[3], 0);
  EXPECT_EQ(MakeDocumentHeader(0, "u", 5), (Bytes{0, 0, 0, 0, 0, 5, 'u', 0}));
  EXPECT_EQ(DocumentHeader_getUrl(Bytes{0, 0, 0, 0, 0, 5, 'u', 'r', 0}), "ur");
  EXPECT_EQ(DocumentHeader_getUrl(Bytes{0, 0, 0, 0, 0, 5, 'u'}), std::nullopt);
  EXPECT_EQ(DocumentHeader_getUrl(Bytes{0, 0}), std::nullopt);

  // No collection: nothing written, no number used.
  EXPECT_FALSE(WriteDocumentDatabase(Answer(kQhttpKindHypertext, hypertext), Entry("x"), counters, 0, nullptr, true));
  EXPECT_EQ(counters.hypertext, 2);
  DocCollection_remove(*collection, collection->nodes.front());
  EXPECT_EQ(collection->counts[0], 1u);
  DocCollection_free(std::move(collection));
}

TEST(DocumentWriterTest, MadeAheadThenAddedIsWhatWritingMakes) {
  const std::string hypertext = testing::HypertextBody({"http://h/a"}, "text");
  const std::string imageMap = testing::ImageMapBody({"http://h/area"}, "http://h/map.gif");
  const QHTTPRequest answers[] = {
      Answer(kQhttpKindHypertext, hypertext),
      Answer(kQhttpKindImage, DatabaseImage(webdoc::kTypeImage)),
      Answer(kQhttpKindImageMap, imageMap),
      Answer(kQhttpKindVideo, DatabaseImage(webdoc::kTypeVideo)),
      Answer(kQhttpKindHypertext, hypertext),
      Answer(kQhttpKindOther, hypertext),
      Answer(kQhttpKindImage, DatabaseImage(webdoc::kTypeHypertext)),
      Answer(kQhttpKindHypertext, "broken"),
  };
  auto written = DocCollection_new();
  auto added = DocCollection_new();
  FileCounters writtenCounters, addedCounters;
  int n = 0;
  for (const auto& answer : answers) {
    SCOPED_TRACE(n);
    const auto entry = Entry("http://h/" + std::to_string(n), n % 2 ? kUrlFlagLinkAdded : 0, n);
    ++n;
    EXPECT_EQ(AddDocumentDatabase(MakeDocumentDatabase(answer), entry, addedCounters, added.get(), n == 1),
              WriteDocumentDatabase(answer, entry, writtenCounters, 0, written.get(), n == 1));
  }
  ASSERT_EQ(added->nodes.size(), written->nodes.size());
  for (auto a = added->nodes.begin(), w = written->nodes.begin(); a != added->nodes.end(); ++a, ++w) {
    a->pdb->creationDate = a->pdb->modificationDate = w->pdb->creationDate = w->pdb->modificationDate = 0;
    EXPECT_EQ(PDB_serialize(*a->pdb), PDB_serialize(*w->pdb));
    EXPECT_EQ(a->start, w->start);
  }
  EXPECT_EQ(added->counts, written->counts);
  EXPECT_EQ(addedCounters.hypertext, writtenCounters.hypertext);
  EXPECT_EQ(addedCounters.image, writtenCounters.image);
  EXPECT_EQ(addedCounters.imageMap, writtenCounters.imageMap);
  EXPECT_EQ(addedCounters.video, writtenCounters.video);
  EXPECT_FALSE(AddDocumentDatabase(nullptr, Entry("x"), addedCounters, added.get(), false));
  EXPECT_FALSE(AddDocumentDatabase(MakeDocumentDatabase(answers[0]), Entry("x"), addedCounters, nullptr, false));
  EXPECT_EQ(addedCounters.hypertext, writtenCounters.hypertext);
}

// A request that holds a kept answer's body instead of its own.
QHTTPRequest Sharing(std::uint64_t id, int kind, const std::string& body) {
  QHTTPRequest r = Answer(kind, body);
  r.sharedBody = std::make_shared<const Bytes>(std::move(r.body));
  r.body.clear();
  r.sharedBodyId = id;
  return r;
}

Bytes Undated(const PDB& pdb) {
  PDB copy = pdb;
  copy.creationDate = copy.modificationDate = 0;
  return *PDB_serialize(copy);
}

// The whole document of a made one, its records put back.
Bytes Undated(const MadeDocument& made) {
  PDB whole = *made.pdb;
  if (made.records) whole.records = made.records->records;
  return Undated(whole);
}

TEST(DocumentWriterTest, OneDocumentPerKeptAnswerItsRecordsShared) {
  const std::string page = testing::HypertextBody({"http://h/a"}, "page");
  const std::string other = testing::HypertextBody({}, "other");
  const Bytes pageAlone = Undated(*MakeDocumentDatabase(Answer(kQhttpKindHypertext, page)));
  const Bytes otherAlone = Undated(*MakeDocumentDatabase(Answer(kQhttpKindHypertext, other)));
  DocumentMemo memo;
  auto first = memo.Make(Sharing(7, kQhttpKindHypertext, page));
  ASSERT_TRUE(first.pdb && first.records);
  EXPECT_TRUE(first.pdb->records.empty());
  EXPECT_EQ(Undated(first), pageAlone);
  PDB_setName(*first.pdb, "hypt0.pdb");
  // Answer 7's document again: its own database, the same records,
  // untouched by what the first entry did with its database.
  auto second = memo.Make(Sharing(7, kQhttpKindHypertext, other));
  ASSERT_TRUE(second.pdb);
  EXPECT_EQ(second.records, first.records);
  EXPECT_EQ(Undated(second), pageAlone);
  // Another answer is made from its own body; a request with no kept
  // answer gets its own records.
  EXPECT_EQ(Undated(memo.Make(Sharing(8, kQhttpKindHypertext, other))), otherAlone);
  const auto own = memo.Make(Answer(kQhttpKindHypertext, other));
  EXPECT_EQ(own.records, nullptr);
  EXPECT_EQ(Undated(own), otherAlone);
  // An answer that gives no document gives none to every entry.
  EXPECT_EQ(memo.Make(Sharing(9, kQhttpKindOther, "text")).pdb, nullptr);
  EXPECT_EQ(memo.Make(Sharing(9, kQhttpKindHypertext, page)).pdb, nullptr);
}

TEST(DocumentWriterTest, RecordsFromReceivedContent) {
  auto pdb = PDB_new("x", webdoc::kTypeHypertext, webdoc::kCreatorViewer, 0);
  const std::string body = testing::HypertextBody({"http://h/a", "b"}, "hello");
  ASSERT_TRUE(Hypertext_toRecords(*pdb, ToBytes(body)));
  ASSERT_EQ(pdb->records.size(), 2u);
  const std::uint32_t linkLength = (std::uint8_t(body[4]) << 8) | std::uint8_t(body[5]);
  Bytes first = {0, webdoc::kRecordVersionedHypertext};
  first.insert(first.end(), body.begin() + 6, body.begin() + 6 + linkLength);
  EXPECT_EQ(pdb->records.front().data, first);
  EXPECT_EQ(pdb->records.back().data, (Bytes{'h', 'e', 'l', 'l', 'o', 0}));
  // Version bytes 0: k = 0. An image map: k = 1, record 1 the image URL.
  std::string plain = body;
  plain[1] = 0;
  auto other = PDB_new("y", webdoc::kTypeHypertext, webdoc::kCreatorViewer, 0);
  ASSERT_TRUE(Hypertext_toRecords(*other, ToBytes(plain)));
  EXPECT_EQ(other->records.front().data[1], webdoc::kRecordPlainHypertext);
  auto map = PDB_new("z", webdoc::kTypeImageMap, webdoc::kCreatorViewer, 0);
  ASSERT_TRUE(ImageMap_toRecords(*map, ToBytes(testing::ImageMapBody({}, "i.gif"))));
  EXPECT_EQ(map->records.front().data, (Bytes{0, webdoc::kRecordImageMap}));
  EXPECT_EQ(map->records.back().data, (Bytes{'i', '.', 'g', 'i', 'f', 0}));
}

TEST(DocumentWriterTest, LinksAreReadAsSimplifiedCopies) {
  // Image-map areas are absolute but not simplified by the server: reading
  // them must not shift the areas after a shortened one.
  const std::string body = testing::ImageMapBody({"http://h/d/../a.html", "http://h/b.html"}, "http://h/x/../i.gif");
  const Bytes content = ToBytes(body);
  EXPECT_EQ(ImageMap_countLinks(content), 3);
  EXPECT_EQ(ImageMap_getLink(content, 0, ContentForm::kReceived), "http://h/x/../i.gif");  // the image, as sent
  EXPECT_EQ(ImageMap_getLink(content, 1, ContentForm::kReceived), "http://h/a.html");
  EXPECT_EQ(ImageMap_getLink(content, 2, ContentForm::kReceived), "http://h/b.html");
  EXPECT_EQ(ImageMap_getLink(content, 3, ContentForm::kReceived), std::nullopt);
  EXPECT_EQ(content, ToBytes(body));  // untouched

  auto pdb = PDB_new("m", webdoc::kTypeImageMap, webdoc::kCreatorViewer, 0);
  ASSERT_TRUE(ImageMap_toRecords(*pdb, content));
  const Bytes& record0 = pdb->records.front().data;
  EXPECT_EQ(ImageMap_countAreas(record0), 2);
  EXPECT_EQ(ImageMap_getLink(record0, 0, ContentForm::kRecord), "http://h/a.html");
  EXPECT_EQ(ImageMap_getLink(record0, 1, ContentForm::kRecord), "http://h/b.html");
  // The record keeps the server's bytes.
  const std::string stored(record0.begin(), record0.end());
  EXPECT_NE(stored.find(std::string("http://h/d/../a.html\0http://h/b.html\0", 37)), std::string::npos);
  // Rewriting hands a target the simplified link, or the stored one.
  std::vector<std::string> simplified, asStored;
  const auto some = [](const std::string& l) -> std::optional<std::string> {
    if (l == "http://h/a.html") return "weba://c?1";
    return std::nullopt;
  };
  const Bytes bySimplified = testing::ImageMap_rewriteLinks(
      record0, [&](const std::string& l) { return simplified.push_back(l), some(l); }, 0xFFFF);
  const Bytes byStored = ImageMap_rewriteStoredLinks(
      record0, [&](std::string_view l) { return asStored.emplace_back(l), some(QHTTPClient_SimplifyURL(l)); }, 0xFFFF);
  EXPECT_EQ(simplified, (std::vector<std::string>{"http://h/a.html", "http://h/b.html"}));
  EXPECT_EQ(asStored, (std::vector<std::string>{"http://h/d/../a.html", "http://h/b.html"}));
  EXPECT_EQ(byStored, bySimplified);
  EXPECT_EQ(ImageMap_getLink(byStored, 0, ContentForm::kRecord), "weba://c?1");

  // Hypertext: entries skipped by count x 6, then n strings.
  const Bytes text = ToBytes(testing::HypertextBody({"http://H/./a", "http://h/b//c", "rel"}));
  EXPECT_EQ(Hypertext_countLinks(text, ContentForm::kReceived), 3);
  EXPECT_EQ(Hypertext_getLink(text, 0, ContentForm::kReceived), "http://h/a");
  EXPECT_EQ(Hypertext_getLink(text, 1, ContentForm::kReceived), "http://h/b/c");
  EXPECT_EQ(Hypertext_getLink(text, 2, ContentForm::kReceived), "rel");
  EXPECT_EQ(Hypertext_getLink(text, -1, ContentForm::kReceived), std::nullopt);
}

TEST(DocumentWriterTest, ReplacingALinkKeepsTheRestOfTheRecord) {
  auto pdb = PDB_new("h", webdoc::kTypeHypertext, webdoc::kCreatorViewer, 0);
  ASSERT_TRUE(Hypertext_toRecords(*pdb, ToBytes(testing::HypertextBody({"http://a/", "http://b/", "http://c/"}))));
  const Bytes& record0 = pdb->records.front().data;
  const auto replaced = Hypertext_replaceLink(record0, "weba://card.pdb?12", 1);
  ASSERT_TRUE(replaced);
  // The URL grows by 9 bytes, and the link section by one pad byte more.
  EXPECT_EQ(replaced->size(), record0.size() + 18 - 9 + 1);
  EXPECT_EQ(Hypertext_getLink(*replaced, 0, ContentForm::kRecord), "http://a/");
  EXPECT_EQ(Hypertext_getLink(*replaced, 1, ContentForm::kRecord), "weba://card.pdb?12");
  EXPECT_EQ(Hypertext_getLink(*replaced, 2, ContentForm::kRecord), "http://c/");
  // The tail (base, title, pad, anchors, controls) follows.
  EXPECT_TRUE(std::equal(record0.end() - 6, record0.end(), replaced->end() - 6));
  EXPECT_FALSE(Hypertext_replaceLink(record0, "x", 3));
}

TEST(DocumentWriterTest, ThePadAfterTheLinkSectionFollowsTheRewrittenLinks) {
  // Link section: count, one entry, the URL, empty base and title, then
  // the pad when odd; no anchors, no controls. Rewritten, record 0 is the
  // one written for the new link.
  const auto record0Of = [](const std::string& link) {
    auto pdb = PDB_new("h", webdoc::kTypeHypertext, webdoc::kCreatorViewer, 0);
    EXPECT_TRUE(Hypertext_toRecords(*pdb, ToBytes(testing::HypertextBody({link}))));
    return pdb->records.front().data;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/ab", "weba://c?1"},    // 11 -> 10: a pad comes
      {"http://h/abc", "weba://c?1"},   // 12 -> 10: the pad stays
      {"http://h/abc", "weba://c?12"},  // 12 -> 11: the pad goes
      {"http://h/ab", "weba://c?123"},  // 11 -> 12: a pad comes
  };
  for (const auto& [link, replacement] : cases) {
    SCOPED_TRACE(link + " -> " + replacement);
    const Bytes record0 = record0Of(link);
    const auto target = [&](const std::string&) -> std::optional<std::string> { return replacement; };
    EXPECT_EQ(testing::Hypertext_rewriteLinks(record0, target, 0xFFFF), record0Of(replacement));
    EXPECT_EQ(Hypertext_replaceLink(record0, replacement, 0), record0Of(replacement));
    // A rewrite that replaces nothing changes nothing.
    EXPECT_EQ(testing::Hypertext_rewriteLinks(record0, target, 0), record0);
  }
  // A stray pad where the layout has none (the section is even) is set
  // right too.
  Bytes stray = record0Of("http://h/ab");
  stray.insert(stray.begin() + 2 + 2 + 6 + 12 + 2, 0);
  EXPECT_EQ(Hypertext_replaceLink(stray, "weba://c?1", 0), record0Of("weba://c?1"));
  EXPECT_EQ(Hypertext_replaceLink(stray, "weba://c?12", 0), record0Of("weba://c?12"));
}

TEST(DocumentWriterTest, ContentThatDoesNotHoldTogether) {
  const std::string good = testing::HypertextBody({"http://h/a", "http://h/b"});
  auto withLength = [&](std::uint32_t l) {
    std::string b = good;
    b[2] = static_cast<char>(l >> 24), b[3] = static_cast<char>(l >> 16);
    b[4] = static_cast<char>(l >> 8), b[5] = static_cast<char>(l);
    return b;
  };
  std::string countTooBig = good;
  countTooBig[7] = 50;  // more entries than the block holds
  std::string noNul = good;
  noNul.erase(noNul.find("http://h/b") + 10, 1);  // the last URL's NUL gone
  const std::string cases[] = {
      withLength(0xFFFFFFFFu), withLength(static_cast<std::uint32_t>(good.size())), countTooBig, noNul,
      "",  good.substr(0, 5), good.substr(0, good.size() - 1),
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    const Bytes content = ToBytes(bad);
    auto collection = DocCollection_new();
    FileCounters counters;
    EXPECT_FALSE(WriteDocumentDatabase(Answer(kQhttpKindHypertext, bad), Entry("x"), counters, 0, collection.get(), true));
    EXPECT_FALSE(WriteDocumentDatabase(Answer(kQhttpKindImageMap, bad), Entry("x"), counters, 0, collection.get(), true));
    EXPECT_TRUE(collection->nodes.empty());
    EXPECT_EQ(counters.hypertext, 0);
    EXPECT_EQ(Hypertext_countLinks(content, ContentForm::kReceived), 0);
    EXPECT_EQ(ImageMap_countLinks(content), 0);
    EXPECT_EQ(Hypertext_getLink(content, 0, ContentForm::kReceived), std::nullopt);
  }
  // An image map whose image URL lacks its NUL.
  std::string map = testing::ImageMapBody({"a"}, "i");
  map.back() = 'x';
  EXPECT_FALSE(ValidReceivedContent(ToBytes(map), true));
  EXPECT_TRUE(ValidReceivedContent(ToBytes(map), false));
  // Record 0 cut inside its table.
  EXPECT_EQ(Hypertext_countLinks(Bytes{0, 2, 0, 3, 0, 0}, ContentForm::kRecord), 0);
  EXPECT_EQ(Hypertext_countLinks(Bytes{0}, ContentForm::kRecord), 0);
}

}  // namespace
}  // namespace quon
