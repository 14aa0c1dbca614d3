// The web archive: its record layout read back by two independent readers
// (a Python reader written from the layout tables, Perl's Palm::PDB), links
// rewritten into the archive, and the record limit.

#include "converter/channels/WebArchive.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FakeQhttpServer.h"
#include "converter/channels/DocumentContent.h"
#include "converter/channels/DocumentMemo.h"
#include "converter/channels/DocumentWriter.h"
#include "converter/channels/QhttpClient.h"
#include "converter/channels/UrlList.h"
#include "converter/channels/WebDocumentFormat.h"
#include "converter/server/ServerRequest.h"
#include "converter/web/HtmlStream.h"
#include "tests/support/PalmPdbDump.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns bytes into a string, so records can be compared with literals that hold embedded NULs.
std::string Text(const Bytes& b) { return {b.begin(), b.end()}; }

// Writes two lowercase hex digits per byte, so a mismatched record shows its bytes side by side in
// the failure output.
std::string Hex(const Bytes& b) {
  std::string out;
  for (const std::uint8_t c : b) {
    static const char digits[] = "0123456789abcdef";
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The server's answer for a page: its hypertext record.
std::string ConvertPage(const std::string& address, const std::string& html) {
  // Runs the HTML through the hypertext conversion into request.output and checks that the result
  // is hypertext. The test compares records against this output as the server's own answer for the
  // same page.
  ServerRequest request;
  request.address = address;
  request.viewerVersion = 5.2;
  html::RequestOutputSink sink(request);
  auto conversion = html::HTMLToHypertext(&request, &sink, "");
  conversion->Write(html.data(), html.size());
  conversion->Finish();
  EXPECT_EQ(request.contentKind, ServerContentKind::kHypertext) << address;
  return Text(request.output);
}

// The record number g of each document's directory record, by document.
std::vector<std::uint32_t> Directories(const std::vector<Bytes>& records) {
  std::vector<std::uint32_t> g;
  // Each directory record's byte 3 counts the document records after it, so the next directory
  // sits 1 + that count further on. For example, a directory at record 1 with byte 3 equal to 2
  // puts the next directory at record 4.
  for (std::size_t i = 1; i < records.size(); i += 1 + records[i][3]) {
    g.push_back(static_cast<std::uint32_t>(i));
  }
  return g;
}

// collection_ and counters_ build up across the Add calls of one test. folder_ receives the
// serialized archive that the external readers open.
class WebArchiveTest : public ::testing::Test {
 protected:
  // Wraps a body in a request and an entry (slot -1) and writes it into collection_. start marks
  // the document that the archive header links to.
  void Add(int kind, const std::string& body, const std::string& url, bool start, std::uint8_t flags = 0) {
    QHTTPRequest r;
    r.contentKind = kind;
    r.body.assign(body.begin(), body.end());
    URLEntry entry;
    entry.text = url;
    entry.flags = flags;
    entry.slot = -1;
    ASSERT_TRUE(WriteDocumentDatabase(r, entry, counters_, 0, collection_.get(), start)) << url;
  }
  // Builds an image database with `records` one-byte records, each holding the low byte of its
  // index, and adds its serialized bytes as an image body.
  void AddImage(const std::string& url, std::size_t records, bool start = false) {
    auto pdb = PDB_new("source", webdoc::kTypeImage, webdoc::kCreatorViewer, 0);
    for (std::size_t i = 0; i < records; ++i) PDB_addRecord(*pdb, 1)->data[0] = static_cast<std::uint8_t>(i);
    const auto image = PDB_serialize(*pdb);
    Add(kQhttpKindImage, Text(*image), url, start);
  }
  // The archive written to a file and read by the Python reader.
  std::string ReadBack(PDB& archive, const char* mode = "") {
    // Serializes the archive, writes it to card.pdb and returns whatever the Python reader prints.
    // mode is passed through as the reader's first argument.
    const auto bytes = PDB_serialize(archive);
    EXPECT_TRUE(bytes.has_value());
    testing::WriteFileBytes(folder_ / "card.pdb", *bytes);
    return testing::RunCommand(std::string("python3 " QUON_SOURCE_DIR "/tests/converter/channels/tools/read_web_archive.py ") +
                               mode + " '" + (folder_ / "card.pdb").string() + "'");
  }
  // An independent copy (records shared between documents stay shared), so
  // that the archive of the same documents can be built twice.
  static std::unique_ptr<DocCollection> CopyOf(const DocCollection& collection) {
    auto copy = DocCollection_new();
    for (const DocNode& node : collection.nodes) {
      DocCollection_add(*copy, std::make_unique<PDB>(*node.pdb), node.start, node.recordsSource, node.sharedRecords);
    }
    return copy;
  }
  // Copies every record's bytes, so two archives, or an archive and a parse, can be compared as
  // plain values.
  std::vector<Bytes> Records(const PDB& pdb) {
    std::vector<Bytes> out;
    for (const auto& r : pdb.records) out.push_back(r.data);
    return out;
  }

  std::unique_ptr<DocCollection> collection_ = DocCollection_new();
  FileCounters counters_;
  testing::TempFolder folder_;
};

TEST_F(WebArchiveTest, TwoHypertextsMakeSevenRecords) {
  Add(kQhttpKindHypertext, testing::HypertextBody({"http://x/"}, "one"), "http://h/1", true);
  Add(kQhttpKindHypertext, testing::HypertextBody({}, "two"), "http://h/2", false, kUrlFlagLinkAdded);
  WebArchiveReport report;
  auto archive = WebArchive_build(*collection_, "card.pdb", &report);
  EXPECT_EQ(report.includedDocuments, 2u);
  EXPECT_EQ(report.omittedDocuments, 0u);
  const auto records = Records(*archive);
  // One header record, plus a directory and two records for each of the two hypertexts: 1 + 2 × 3
  // = 7.
  ASSERT_EQ(records.size(), 7u);
  // The header is 20 bytes followed by the start link and its NUL. Bytes 4–7 hold 2, which the
  // reader reports as the first of the four counts.
  EXPECT_EQ(Text(records[0]), std::string("\0\0\0\0\0\0\0\2\0\0\0\0\0\0\0\0\0\0\0\0weba://card.pdb?1\0", 38));
  // A directory record: its byte 3 counts the two records that follow, and its own archive link
  // comes after byte 3.
  EXPECT_EQ(Text(records[1]), std::string("\0\3\0\2weba://card.pdb?1\0", 22));
  EXPECT_EQ(Text(records[4]), std::string("\0\3\0\2weba://card.pdb?4\0", 22));
  // The text record of each document follows the directory and one more record.
  EXPECT_EQ(Text(records[3]), std::string("one\0", 4));
  EXPECT_EQ(Text(records[6]), std::string("two\0", 4));
  EXPECT_FALSE(archive->appInfo.has_value());

  const std::string json = ReadBack(*archive);
  EXPECT_NE(json.find("\"counts\": [2, 0, 0, 0], \"start\": \"weba://card.pdb?1\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"record_count\": 7"), std::string::npos) << json;

  // Perl's reader sees the same container.
  const std::string perl = testing::PalmPdbDump(folder_ / "card.pdb", testing::PdbDumpData::kWith);
  // Perl's reader must agree on type, creator, attributes, the absent appinfo and the count. The
  // data line is the hex of record 4's leading bytes and its link.
  EXPECT_TRUE(perl.starts_with(testing::PdbDumpNameLine("card.pdb") +
                               "type WebA\ncreator View\nattributes 0000\nappinfo none\nrecords 7\n"))
      << perl;
  EXPECT_NE(perl.find("data 4 000300027765626"), std::string::npos) << perl;

  // And the database reads back as it was written.
  const auto image = PDB_serialize(*archive);
  // Parsing the serialized archive must give back the exact records that were built.
  const auto parsed = PDB_parse(*image, 0);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(Records(*parsed), records);
}

TEST_F(WebArchiveTest, DocumentsAsTheOracleSeesThem) {
  // A per-document database, whole: name, type, creator, header, records.
  Add(kQhttpKindHypertext, testing::HypertextBody({"http://x/"}, "one"), "http://h/1", true, kUrlFlagLinkAdded);
  // The first node's own database, before any archive is built, is dumped as it stands.
  PDB& doc = *collection_->nodes.front().pdb;
  const auto image = PDB_serialize(doc);
  testing::WriteFileBytes(folder_ / "hypt0.pdb", *image);
  const std::string perl = testing::PalmPdbDump(folder_ / "hypt0.pdb", testing::PdbDumpData::kWith);
  EXPECT_TRUE(perl.starts_with(testing::PdbDumpNameLine("hypt0.pdb") +
                               "type HypH\ncreator View\nattributes 0000\n"
                               "appinfo 00000000ffff687474703a2f2f682f3100\nrecords 2\n"))
      << perl;
  // Record 1 is the document's text record, the same bytes the archive copies as its third record.
  EXPECT_NE(perl.find("data 1 6f6e6500\n"), std::string::npos) << perl;
}

TEST_F(WebArchiveTest, LinksBetweenCollectedDocumentsPointIntoTheArchive) {
  // g: hypertext 1 (records 2, 3), image map 4 (5, 6), image 7 (8).
  Add(kQhttpKindHypertext, testing::HypertextBody({"http://h/dir/../map.html", "http://elsewhere/", "http://h/pic.gif"}),
      "http://h/index.html", true);
  Add(kQhttpKindImageMap, testing::ImageMapBody({"http://h/index.html", "http://h/gone"}, "http://h/./pic.gif"),
      "http://h/map.html", false, kUrlFlagLinkAdded);
  AddImage("http://h/pic.gif", 1);
  auto archive = WebArchive_build(*collection_, "card.pdb");
  const auto records = Records(*archive);
  // Header plus 3 + 3 + 2: the image adds one record after its directory.
  ASSERT_EQ(records.size(), 9u);
  // "dir/../map.html" matches the collected map.html (g 4). An address outside the collection
  // stays as written.
  EXPECT_EQ(Hypertext_getLink(records[2], 0, ContentForm::kRecord), "weba://card.pdb?4");
  EXPECT_EQ(Hypertext_getLink(records[2], 1, ContentForm::kRecord), "http://elsewhere/");
  EXPECT_EQ(Hypertext_getLink(records[2], 2, ContentForm::kRecord), "weba://card.pdb?7");
  // The image map's links are rewritten the same way. Its address "h/gone" was never collected, so
  // it stays. The collection's own first record still holds the unrewritten address.
  EXPECT_EQ(ImageMap_getLink(records[5], 0, ContentForm::kRecord), "weba://card.pdb?1");
  EXPECT_EQ(ImageMap_getLink(records[5], 1, ContentForm::kRecord), "http://h/gone");
  // The image URL of record 1: the new text and its NUL.
  EXPECT_EQ(Text(records[6]), std::string("weba://card.pdb?7\0", 18));
  // The collection itself is untouched.
  EXPECT_EQ(Hypertext_getLink(collection_->nodes.front().pdb->records.front().data, 0, ContentForm::kRecord),
            "http://h/map.html");

  const std::string json = ReadBack(*archive);
  EXPECT_NE(json.find("\"links\": [\"weba://card.pdb?4\", \"http://elsewhere/\", \"weba://card.pdb?7\"]"),
            std::string::npos) << json;
  EXPECT_NE(json.find("\"links\": [\"weba://card.pdb?1\", \"http://h/gone\", \"weba://card.pdb?7\"]"),
            std::string::npos) << json;
}

TEST_F(WebArchiveTest, TakingTheDocumentsRecordsGivesTheSameArchive) {
  // A page twice (two link texts: one document), an image map and an image
  // of several records.
  const std::string page = testing::HypertextBody({"http://h/map.html", "http://h/pic.gif"}, "text");
  // The same body under a second address differing only by fragment is merged into one document,
  // so the report shows 3 included and 1 merged.
  Add(kQhttpKindHypertext, page, "http://h/index.html", true);
  Add(kQhttpKindHypertext, page, "http://h/index.html#top", false, kUrlFlagLinkAdded);
  Add(kQhttpKindImageMap, testing::ImageMapBody({"http://h/index.html"}, "http://h/pic.gif"), "http://h/map.html",
      false, kUrlFlagLinkAdded);
  AddImage("http://h/pic.gif", 3);
  // This archive is built from a copy first, because the next build is made from collection_
  // itself and may take its documents' records. Both must give equal records.
  const auto built = Records(*WebArchive_build(*CopyOf(*collection_), "card.pdb"));
  WebArchiveReport report;
  auto taken = WebArchive_build(*collection_, "card.pdb", &report);
  EXPECT_EQ(Records(*taken), built);
  EXPECT_EQ(report.includedDocuments, 3u);
  EXPECT_EQ(report.mergedDocuments, 1u);
}

TEST_F(WebArchiveTest, NoStartDocument) {
  Add(kQhttpKindHypertext, testing::HypertextBody({}), "http://h/1", false, kUrlFlagLinkAdded);
  auto archive = WebArchive_build(*collection_, "card.pdb");
  // With no start document, the header is its 20 bytes plus a lone NUL where the start link would
  // be.
  EXPECT_EQ(archive->records.front().data.size(), 21u);
  EXPECT_NE(ReadBack(*archive).find("\"start\": null"), std::string::npos);
  // An empty collection: the header alone.
  auto empty = DocCollection_new();
  // An empty collection gives a single header record of 21 zero bytes.
  auto bare = WebArchive_build(*empty, "card.pdb");
  EXPECT_EQ(Records(*bare), (std::vector<Bytes>{Bytes(21, 0)}));
}

TEST_F(WebArchiveTest, NamesAsStoredAndLinked) {
  // '?' is stored as '_'. Characters are stored as single bytes, and one that has no byte becomes
  // '_'.
  EXPECT_EQ(WebArchive_storedName("card?.pdb"), "card_.pdb");
  EXPECT_EQ(WebArchive_storedName("caf\xC3\xA9.pdb"), "caf\xE9.pdb");
  EXPECT_EQ(WebArchive_storedName("\xE2\x82\xAC\xE4\xB8\x80"), "\x80_");  // euro sign, then unmappable
  const std::string longName(40, 'n');
  // A 40-character name is cut to 28 characters followed by "...".
  EXPECT_EQ(WebArchive_storedName(longName), std::string(28, 'n') + "...");
  Add(kQhttpKindHypertext, testing::HypertextBody({}), "http://h/1", true);
  auto archive = WebArchive_build(*collection_, longName);
  // The start link in the header uses the stored, shortened name.
  EXPECT_EQ(Text(archive->records.front().data).substr(20), "weba://" + std::string(28, 'n') + "...?1" + '\0');
  EXPECT_NE(ReadBack(*archive).find("\"record_count\": 4"), std::string::npos);
}

TEST_F(WebArchiveTest, RecordLimitLeavesLaterDocumentsOut) {
  // Each 30000-record image takes 30001 archive records with its directory. A third image would
  // bring the count to 1 + 3 × 30001 = 90004, so documents are added in collection order until one
  // does not fit, and none are added after it.
  AddImage("http://h/a.gif", 30000, true);
  AddImage("http://h/b.gif", 30000);
  AddImage("http://h/c.gif", 30000);
  AddImage("http://h/d.gif", 1);  // would fit, but the archive keeps collection order
  WebArchiveReport report;
  auto archive = WebArchive_build(*collection_, "card.pdb", &report);
  EXPECT_EQ(report.includedDocuments, 2u);
  EXPECT_EQ(report.omittedDocuments, 2u);
  EXPECT_EQ(archive->records.size(), 1u + 30001u + 30001u);
  // Bytes 12–15 count 2 included documents, and the first count is zero because no hypertext was
  // added.
  EXPECT_EQ(Text(archive->records.front().data).substr(0, 20), std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\2\0\0\0\0", 20));
  const auto json = ReadBack(*archive);
  // The second image's directory follows the header and the first image's 30001 records: 1 + 30001
  // = 30002.
  EXPECT_NE(json.find("\"g\": 30002, \"kind\": \"vIMG\""), std::string::npos);
}

TEST_F(WebArchiveTest, ARewriteThatWouldPassSixtyFourKilobytesKeepsTheLink) {
  // Record 0 just under 64 KB: the archive link is longer than the link.
  std::size_t filler = 65400;
  // Grows the first link until record 0, read as 2 plus the big-endian length in body bytes 4–5,
  // reaches 65530 bytes.
  std::string body;
  for (;; ++filler) {
    body = testing::HypertextBody({std::string(filler, 'x'), "http://h/2"});
    const std::size_t record0 = 2 + ((std::uint8_t(body[4]) << 8) | std::uint8_t(body[5]));
    if (record0 >= 65530) break;
  }
  Add(kQhttpKindHypertext, body, "http://h/1", true);
  Add(kQhttpKindHypertext, testing::HypertextBody({}), "http://h/2", false);
  auto archive = WebArchive_build(*collection_, "card.pdb");
  const auto records = Records(*archive);
  EXPECT_EQ(Hypertext_getLink(records[2], 1, ContentForm::kRecord), "http://h/2");
  EXPECT_EQ(records[2], collection_->nodes.front().pdb->records.front().data);
}

TEST_F(WebArchiveTest, APageUnderSeveralFragmentsIsArchivedOnce) {
  // p.html under three addresses (the same records); q.html only under a
  // fragment; r.html under two fragments that the server answered apart.
  Add(kQhttpKindHypertext,
      testing::HypertextBody({"http://h/p.html#a", "http://h/p.html#never-an-entry", "http://h/p.html",
                              "http://h/q.html", "http://h/r.html#1", "http://h/r.html#2", "http://h/r.html"}),
      "http://h/index.html", false, kUrlFlagLinkAdded);
  // One body serves three addresses of p.html, and it links back to index and to p#b.
  const std::string page = testing::HypertextBody({"http://h/index.html#top", "http://h/p.html#b"}, "page p");
  Add(kQhttpKindHypertext, page, "http://h/p.html#a", false, kUrlFlagLinkAdded);
  // The start is p.html itself, so the merged p document (g 4) becomes the header's start link.
  Add(kQhttpKindHypertext, page, "http://h/p.html", true);  // the start, as the same document
  Add(kQhttpKindHypertext, page, "http://h/p.html#b", false, kUrlFlagLinkAdded);
  Add(kQhttpKindHypertext, testing::HypertextBody({}, "page q"), "http://h/q.html#x", false, kUrlFlagLinkAdded);
  Add(kQhttpKindHypertext, testing::HypertextBody({}, "page r, one"), "http://h/r.html#1", false, kUrlFlagLinkAdded);
  Add(kQhttpKindHypertext, testing::HypertextBody({}, "page r, two"), "http://h/r.html#2", false, kUrlFlagLinkAdded);
  WebArchiveReport report;
  auto archive = WebArchive_build(*collection_, "card.pdb", &report);
  EXPECT_EQ(report.includedDocuments, 5u);
  // The two merged documents are p#a and p#b folded into p.html. r#1 and r#2 have different
  // bodies, so they stay two documents.
  EXPECT_EQ(report.mergedDocuments, 2u);
  EXPECT_EQ(report.omittedDocuments, 0u);
  // g: index 1, p 4, q 7, r#1 10, r#2 13; p is the start document.
  const auto records = Records(*archive);
  ASSERT_EQ(Directories(records), (std::vector<std::uint32_t>{1, 4, 7, 10, 13}));
  EXPECT_EQ(Text(records[0]).substr(4), std::string("\0\0\0\5\0\0\0\0\0\0\0\0\0\0\0\0weba://card.pdb?4\0", 34));
  // A link to p.html under any fragment, even one never collected, or without one, leads to g 4.
  // q.html leads to its only fragment's document. Plain r.html leads to the first r document (g
  // 10).
  const std::vector<std::string> links = {"weba://card.pdb?4",  "weba://card.pdb?4",  "weba://card.pdb?4",
                                          "weba://card.pdb?7",  "weba://card.pdb?10", "weba://card.pdb?13",
                                          "weba://card.pdb?10"};
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(Hypertext_getLink(records[2], static_cast<int>(i), ContentForm::kRecord), links[i]) << i;
  }
  // p's own record: index.html#top leads to index (g 1), and p#b leads back to p (g 4).
  EXPECT_EQ(Hypertext_getLink(records[5], 0, ContentForm::kRecord), "weba://card.pdb?1");
  EXPECT_EQ(Hypertext_getLink(records[5], 1, ContentForm::kRecord), "weba://card.pdb?4");
  const std::string json = ReadBack(*archive);
  EXPECT_NE(json.find("\"counts\": [5, 0, 0, 0], \"start\": \"weba://card.pdb?4\""), std::string::npos) << json;
}

TEST_F(WebArchiveTest, DocumentsMadeFromOneAnswerMakeTheSameArchive) {
  // The writer names the answer a document was made from: p.html's
  // fragments from one answer, a last copy of p.html from another with the
  // same records, r.html's fragments from two that differ. The archive is
  // the one of documents that name no answer, and of documents that share
  // their answer's records.
  const std::string page = testing::HypertextBody({"http://h/r.html#1", "http://h/p.html#b"}, "page p");
  struct Document {
    std::string body;
    const char* url;
    std::uint64_t source;
  };
  // Sources 7 and 8 carry the same page. r's fragments come from two different sources with
  // different bodies.
  const Document documents[] = {
      {page, "http://h/p.html#a", 7},
      {page, "http://h/p.html#b", 7},
      {page, "http://h/p.html", 8},
      {testing::HypertextBody({}, "page r, one"), "http://h/r.html#1", 9},
      {testing::HypertextBody({}, "page r, two"), "http://h/r.html#2", 10},
  };
  std::vector<Bytes> archives;
  std::vector<std::size_t> merged;
  // kUnnamed passes source 0. kNamed passes each document's source. kShared also takes the records
  // the memo shares for a repeated source.
  enum Way { kUnnamed, kNamed, kShared };
  for (const Way way : {kUnnamed, kNamed, kShared}) {
    auto collection = DocCollection_new();
    FileCounters counters;
    DocumentMemo memo;
    bool start = true;
    for (const Document& d : documents) {
      QHTTPRequest r;
      r.contentKind = kQhttpKindHypertext;
      r.sharedBody = std::make_shared<const Bytes>(d.body.begin(), d.body.end());
      r.sharedBodyId = d.source;
      URLEntry entry;
      entry.text = d.url;
      entry.slot = -1;
      MadeDocument made{MakeDocumentDatabase(r), nullptr};
      if (way == kShared) made = memo.Make(r);
      ASSERT_TRUE(AddDocumentDatabase(std::move(made.pdb), entry, counters, collection.get(), start,
                                      way == kUnnamed ? 0 : d.source, std::move(made.records)));
      start = false;
    }
    WebArchiveReport report;
    // Building from a copy and then from the collection itself must agree within each way.
    const auto built = WebArchive_build(*CopyOf(*collection), "card.pdb");
    auto archive = WebArchive_build(*collection, "card.pdb", &report);
    EXPECT_EQ(Records(*archive), Records(*built));
    // The dates are zeroed so the serialized bytes of archives built at different moments can be
    // compared whole.
    archive->creationDate = archive->modificationDate = 0;
    archives.push_back(*PDB_serialize(*archive));
    merged.push_back(report.mergedDocuments);
  }
  EXPECT_EQ(archives[1], archives[0]);
  EXPECT_EQ(archives[2], archives[0]);
  // Each way merges the same two documents: two of the three p addresses fold into the remaining
  // one.
  EXPECT_EQ(merged, (std::vector<std::size_t>{2, 2, 2}));
}

TEST_F(WebArchiveTest, RewrittenRecordsHaveTheLayoutOfFreshlyWrittenOnes) {
  // Pages with titles of odd and even length, named anchors and forms,
  // whose links grow or shrink by odd and even amounts when they lead into
  // the archive (g 1, 4, 7: 17 bytes; g 10, 13: 18 bytes), by odd or even
  // amounts in all.
  const std::map<std::string, std::string> pages = {
      {"a", "<title>ab</title><a name=x>x</a><a href=\"http://h/b.html\">to b +2</a> <a name=yy>y</a>"
            "<a href=\"http://h/d.html\">to d +3</a><form action=\"http://h/f\"><input name=q value=v>"
            "<input type=submit value=go></form> the first page"},
      {"b", "<a href=\"http://h/c.html\">c +2</a> <a href=\"http://h/e.html\">e +3</a> <a name=one>1</a>"
            "<a href=\"http://h/d.html#s\">d#s +1</a> the second page"},
      {"c", "<title>odd</title><a href=\"http://h/a.html\">a +2</a> <a href=\"http://elsewhere/x\">out</a>"
            "<form action=\"http://h/g\"><input name=field><input type=submit value=send></form> third"},
      {"d", "<title>a &amp; b</title><a href=\"http://h/e.html#section\">e#section -1</a>"
            "<a name=here>here</a> <a name=there>there</a> the fourth page"},
      {"e", "<title>t</title><a href=\"http://h/a.html#top\">a#top -2</a> <a href=\"http://h/b.html#x\">b#x 0</a>"
            "<a href=\"http://h/c.html#1\">c#1 0</a> the fifth page"},
  };
  // Each page goes through the server's own conversion under its address, and page a is the start.
  for (const auto& [name, html] : pages) {
    Add(kQhttpKindHypertext, ConvertPage("http://h/" + name + ".html", html), "http://h/" + name + ".html",
        name == "a");
  }
  auto archive = WebArchive_build(*collection_, "card.pdb");
  const auto records = Records(*archive);
  const auto g = Directories(records);
  ASSERT_EQ(g, (std::vector<std::uint32_t>{1, 4, 7, 10, 13}));
  // Every record reads back with the sections on even offsets.
  const std::string json = ReadBack(*archive);
  // Header plus five documents of three records each: 16.
  EXPECT_NE(json.find("\"record_count\": 16"), std::string::npos) << json;

  // And is what the server writes for the page whose links are the archive's.
  std::size_t i = 0;
  // std::map iterates a through e, the same order the pages were added, so g[i] is the directory
  // of the page named 'a' + i.
  for (const auto& [name, html] : pages) {
    SCOPED_TRACE(name);
    std::string rewritten = html;
    for (std::size_t target = 0; target < pages.size(); ++target) {
      const std::string from = "\"http://h/" + std::string(1, static_cast<char>('a' + target)) + ".html";
      const std::string to = "\"weba://card.pdb?" + std::to_string(g[target]);
      for (auto at = rewritten.find(from); at != std::string::npos; at = rewritten.find(from, at)) {
        const auto end = rewritten.find('"', at + 1);
        // The replacement keeps the closing quote at `end`, and the next search resumes at the
        // replaced text, which cannot match `from` again.
        rewritten.replace(at, end - at, to);
      }
    }
    const std::string body = ConvertPage("http://h/" + name + ".html", rewritten);
    auto fresh = PDB_new("fresh", webdoc::kTypeHypertext, webdoc::kCreatorViewer, 0);
    ASSERT_TRUE(Hypertext_toRecords(*fresh, Bytes(body.begin(), body.end())));
    // The first record after the directory must equal, byte for byte, the server's freshly written
    // record for the rewritten page. Hex makes any difference readable.
    EXPECT_EQ(Hex(records[g[i] + 1]), Hex(fresh->records.front().data));
    EXPECT_EQ(records[g[i] + 2], fresh->records.back().data);
    ++i;
  }
}

}  // namespace
}  // namespace quon
