// Page charsets: every page reaches the record as Windows-1252, whatever it
// was written in and however its bytes arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "converter/web/CharsetEncoding.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

namespace {

using namespace quon;
using namespace quon::html;

// The record of a page fed in pieces of `step` bytes (0: whole).
std::vector<std::uint8_t> RecordBytes(const std::string& page, std::string_view header = "", std::size_t step = 0) {
  HtmlPageContext request;
  request.address = "http://h/";
  request.viewerVersion = 5.2;
  // The sink collects the record into request.output.
  RequestOutputSink sink(request);
  // header is the charset as an HTTP header would name it; empty means none.
  auto conversion = HTMLToHypertext(&request, &sink, header);
  // Step 0 becomes one piece: a 10-byte page gets step 11 and a single Write of 10 bytes. An empty
  // page gets no Write, only Finish.
  if (step == 0) step = page.size() + 1;
  for (std::size_t i = 0; i < page.size(); i += step) {
    // The last piece may be shorter: 10 bytes at step 3 go as 3, 3, 3, 1.
    conversion->Write(page.data() + i, std::min(step, page.size() - i));
  }
  conversion->Finish();
  return request.output;
}

htmltest::HypertextRecord Record(const std::string& page, std::string_view header = "", std::size_t step = 0) {
  htmltest::HypertextRecord r;
  std::string error;
  // A parse failure is a non-fatal expectation; the record is returned as far as it was filled.
  EXPECT_TRUE(htmltest::ReadHypertext(RecordBytes(page, header, step), r, error)) << error;
  return r;
}

std::string TextHex(const std::string& page, std::string_view header = "", std::size_t step = 0) {
  const std::string t = Record(page, header, step).text;
  return htmltest::Hex({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
}

const std::string kSample = "caf\xC3\xA9 \xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x94 \xE2\x82\xAC \xE2\x80\xA6 \xE2\x84\xA2 \xE2\x80\xA2";
// Expected record text for kSample as hex bytes; each multi-byte sequence of kSample should become
// a single byte.
const char* kSample1252 = "63 61 66 E9 20 91 78 92 20 97 20 80 20 85 20 99 20 95";

TEST(HtmlCharset, Utf8FromEveryDeclaration) {
  EXPECT_EQ(TextHex(kSample, "utf-8"), kSample1252);
  EXPECT_EQ(TextHex("<meta charset=\"UTF-8\">" + kSample), kSample1252);
  EXPECT_EQ(TextHex("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + kSample), kSample1252);
  EXPECT_EQ(TextHex("\xEF\xBB\xBF" + kSample), kSample1252);
  // Step 1 splits the three-byte BOM over three writes.
  EXPECT_EQ(TextHex("\xEF\xBB\xBF" + kSample, "", 1), kSample1252);
  // The same text as UTF-16LE with its BOM (converted by Python).
  const std::string utf16 = htmltest::RunPython(
      "import sys\nsys.stdout.buffer.write(b'\\xff\\xfe' + sys.stdin.buffer.read().decode('utf-8').encode('utf-16-le'))\n",
      kSample);
  ASSERT_FALSE(utf16.empty());
  EXPECT_EQ(TextHex(utf16), kSample1252);
  // Step 3 is odd, so the two-byte UTF-16 units are split across writes.
  EXPECT_EQ(TextHex(utf16, "", 3), kSample1252);
}

TEST(HtmlCharset, AgreesWithPythonCp1252) {
  const std::string expected = htmltest::RunPython(
      "import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('cp1252', 'replace'))\n",
      kSample + " \xC5\x93 \xC5\xA0 \xE6\x97\xA5");
  EXPECT_EQ(Record(kSample + " \xC5\x93 \xC5\xA0 \xE6\x97\xA5", "utf-8").text, expected);
}

TEST(HtmlCharset, OtherCharsets) {
  // A Latin-1 declaration leaves bytes as they are, matching the kPassThrough classification of
  // LATIN1 below.
  EXPECT_EQ(TextHex("\x93\x94", "ISO-8859-1"), "93 94");
  EXPECT_EQ(TextHex("\xA9", "iso-8859-2"), "8A");
  EXPECT_EQ(TextHex("\xB3", "iso-8859-2"), "3F");
  // Replacement is per character: six bytes, two characters, two 3F.
  EXPECT_EQ(TextHex("\xE6\x97\xA5\xE6\x9C\xAC", "utf-8"), "3F 3F");
  // A lone invalid byte becomes one 3F and its neighbours are kept.
  EXPECT_EQ(TextHex("a\xE9z", "utf-8"), "61 3F 7A");
  // An unknown name and a quoted name both leave the bytes unchanged.
  EXPECT_EQ(TextHex("\x93x", "no-such-charset"), "93 78");
  EXPECT_EQ(TextHex("\x93x", "\"Windows-1252\""), "93 78");
}

TEST(HtmlCharset, SequenceSplitOverWrites) {
  HtmlPageContext request;
  request.address = "http://h/";
  RequestOutputSink sink(request);
  auto conversion = HTMLToHypertext(&request, &sink, "utf-8");
  // A two-byte sequence is split across the two writes, so its first byte must be held until the
  // next Write.
  conversion->Write("<b>caf\xC3", 7);
  conversion->Write("\xA9!</b>", 6);
  conversion->Finish();
  htmltest::HypertextRecord r;
  std::string error;
  ASSERT_TRUE(htmltest::ReadHypertext(request.output, r, error)) << error;
  EXPECT_EQ(r.text, "caf\xE9!");
}

TEST(HtmlCharset, LinksKeepThePagesBytes) {
  const auto r = Record("<a href=\"/caf\xC3\xA9\">caf\xC3\xA9</a>", "utf-8");
  ASSERT_EQ(r.links.size(), 1u);
  // The URL keeps the page's UTF-8 bytes, while the link length counts converted text: 4 bytes,
  // not 5.
  EXPECT_EQ(r.links[0].url, "http://h/caf\xC3\xA9");
  EXPECT_EQ(r.text, "caf\xE9");
  EXPECT_EQ(r.links[0].length, 4);
}

TEST(HtmlCharset, MetaAfterTheFirst1024BytesIsNotSeen) {
  // The declaration starts past byte 1100, beyond the 1024-byte prescan, so the last two bytes
  // stay raw.
  const std::string page = "<p>" + std::string(1100, 'x') + "<meta charset=utf-8>\xC3\xA9";
  const std::string t = Record(page).text;
  EXPECT_EQ(t.substr(t.size() - 2), "\xC3\xA9");
  // A commented-out declaration does not count either.
  EXPECT_EQ(TextHex("<!-- <meta charset=utf-8> -->\xC3\xA9"), "C3 A9");
}

TEST(HtmlCharset, PrescanAndHeaderParsing) {
  // Names come back lower-cased, and attribute order does not matter; content without http-equiv
  // yields "".
  EXPECT_EQ(PrescanMetaCharset("<META CHARSET='Shift_JIS'>"), "shift_jis");
  EXPECT_EQ(PrescanMetaCharset("<meta content=\"text/html;charset=koi8-r\" http-equiv=content-type>"), "koi8-r");
  EXPECT_EQ(PrescanMetaCharset("<meta name=x content=\"charset=utf-8\">"), "");
  EXPECT_EQ(CharsetFromContentType("text/html; Charset=\"UTF-8\""), "utf-8");
  EXPECT_EQ(CharsetFromContentType("text/html"), "");
  EXPECT_EQ(ClassifyCharset("utf-16", false).iconvName, "UTF-16LE");
  EXPECT_EQ(ClassifyCharset("utf-16", true).mode, CharsetMode::kUtf8);
  // Surrounding spaces and case are ignored.
  EXPECT_EQ(ClassifyCharset(" LATIN1 ", false).mode, CharsetMode::kPassThrough);
}

// Whole or byte by byte: the same links, anchors, forms and text.
TEST(HtmlCharset, ChunkingGivesTheSameStructure) {
  // Mixes entities, a script holding '<', unclosed list items and a bare '&' and '<', so each step
  // size splits them at different points.
  const std::string page =
      "<html><head><title>T &amp; t</title></head><body>\n<h1>Head</h1>\n<p>Some <a href=\"a.html#x\">link"
      "</a> &eacute; &#8212; text\n<a name=\"n1\">anchor</a><br/>\n<form action=\"/f\"><input type=text name=q "
      "value=\"v&amp;w\"><input type=submit value=Go></form><img src=i.gif alt=\"pic\"><script>a<b</script>"
      "<ul><li>one<li>two</ul>AT&T &copy; x < y</body></html>";
  const auto whole = Record(page, "utf-8");
  for (const std::size_t step : {1u, 2u, 7u}) {
    const auto pieces = Record(page, "utf-8", step);
    ASSERT_EQ(pieces.links.size(), whole.links.size());
    for (std::size_t i = 0; i < whole.links.size(); ++i) {
      EXPECT_EQ(pieces.links[i].url, whole.links[i].url);
      EXPECT_EQ(pieces.links[i].start, whole.links[i].start);
      EXPECT_EQ(pieces.links[i].length, whole.links[i].length);
    }
    ASSERT_EQ(pieces.anchors.size(), whole.anchors.size());
    ASSERT_EQ(pieces.controls.size(), whole.controls.size());
    for (std::size_t i = 0; i < whole.controls.size(); ++i) EXPECT_EQ(pieces.controls[i].data, whole.controls[i].data);
    EXPECT_EQ(pieces.title, whole.title);
    EXPECT_EQ(pieces.text, whole.text);
  }
  EXPECT_EQ(whole.title, "T & t");
  EXPECT_EQ(whole.text.find('<'), whole.text.rfind('<'));  // only the "x < y"
  // Byte-for-byte equality of the whole records, stricter than the field checks above.
  for (const std::size_t step : {1u, 2u, 7u}) EXPECT_TRUE(RecordBytes(page, "utf-8", step) == RecordBytes(page, "utf-8"));
}

// Real pages, their charset named in the header as a server would: the same
// record whole, in the fetch engine's 16 KB writes and a byte at a time.
TEST(HtmlCharset, RealPagesGiveTheSameRecordWhateverTheWrites) {
  const auto pages = htmltest::ManualPages();
  // Skipped rather than failed where the machine has no such pages.
  if (pages.empty()) GTEST_SKIP() << "no HTML manual installed";
  for (const auto& [file, page] : pages) {
    SCOPED_TRACE(file.string());
    // The charset comes from the first 1024 bytes, the same window the converter prescans, and is
    // then passed as the header.
    const std::string charset = PrescanMetaCharset(std::string_view(page).substr(0, 1024));
    ASSERT_FALSE(charset.empty());
    const auto whole = RecordBytes(page, charset);
    EXPECT_TRUE(RecordBytes(page, charset, 16384) == whole);
    EXPECT_TRUE(RecordBytes(page, charset, 1) == whole);
  }
}

}  // namespace
