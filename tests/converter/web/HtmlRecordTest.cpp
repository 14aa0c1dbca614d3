// Hypertext, image-map and plain-text records: byte fixtures and the record
// reader written from the layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

namespace {

using namespace quon;
using namespace quon::html;
using htmltest::Hex;

// Runs one whole page through HTMLToHypertext into request.output and returns those bytes. The
// caller sets the address and viewer version first.
std::vector<std::uint8_t> Convert(HtmlPageContext& request, const std::string& page, std::string_view charset = "") {
  RequestOutputSink sink(request);
  auto conversion = HTMLToHypertext(&request, &sink, charset);
  conversion->Write(page.data(), page.size());
  conversion->Finish();
  return request.output;
}

struct Converted {
  HtmlPageContext request;
  htmltest::HypertextRecord record;
};

// Converts a page and reads it back as a hypertext record.
void ConvertToHypertext(const std::string& page, Converted& c, const std::string& address = "http://h/d/p.html") {
  c.request.address = address;
  c.request.viewerVersion = 5.2;
  Convert(c.request, page);
  std::string error;
  // An image-map record would not parse as hypertext, so the kind is checked before reading.
  ASSERT_EQ(c.request.recordKind, HtmlRecordKind::kHypertext);
  ASSERT_TRUE(htmltest::ReadHypertext(c.request.output, c.record, error)) << error;
}

TEST(HtmlRecord, PlainText) {
  std::vector<std::uint8_t> chunk = {'a', 'b', 'c'};
  HTPlainToHypertext(chunk, "");
  EXPECT_EQ(Hex(chunk), "00 01 00 00 00 04 00 00 00 00 00 00 00 04 61 62 63 00");
  chunk.clear();
  HTPlainToHypertext(chunk, "");
  EXPECT_EQ(Hex(chunk), "00 01 00 00 00 04 00 00 00 00 00 00 00 01 00");
  htmltest::HypertextRecord r;
  std::string error;
  EXPECT_TRUE(htmltest::ReadHypertext(chunk, r, error)) << error;
  EXPECT_FALSE(r.hasAnchorSection);

  // The charset applies; the text is cut to fit one handheld record.
  chunk.assign({0xE2, 0x80, 0x9C, 'q', 0xE2, 0x80, 0x9D});
  HTPlainToHypertext(chunk, "utf-8");
  EXPECT_EQ(Hex(chunk), "00 01 00 00 00 04 00 00 00 00 00 00 00 04 93 71 94 00");
  // 60000 bytes exceed the 48000-byte text limit, so the text read back is cut to exactly 48000.
  chunk.assign(60000, 'x');
  HTPlainToHypertext(chunk, "");
  ASSERT_TRUE(htmltest::ReadHypertext(chunk, r, error)) << error;
  EXPECT_EQ(r.text.size(), 48000u);
}

TEST(HtmlRecord, ImageMapWithoutAreas) {
  HtmlPageContext request;
  request.address = "http://h/d/p.html";
  // An IMG with no areas still yields an image-map record. The trailing text ab does not appear in
  // the expected bytes.
  const auto out = Convert(request, "<img src=\"pic.gif\">ab");
  EXPECT_EQ(request.recordKind, HtmlRecordKind::kImageMap);
  const std::string url = "http://h/d/pic.gif";
  std::vector<std::uint8_t> expected = {0, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(url.size() + 1)};
  expected.insert(expected.end(), url.begin(), url.end());
  expected.push_back(0);
  EXPECT_EQ(Hex(out), Hex(expected));
  // A reader taking "area count at offset 6" sees the top half of u: 0.
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(out[7], 0);
}

TEST(HtmlRecord, ImageMapAreas) {
  HtmlPageContext request;
  request.address = "http://h/";
  Convert(request,
          "<img src=m.gif><map><area href=a coords=\"30,40,10,20\"><area href=bbb coords=\"30,,10,10,40\">"
          "<area href=c shape=circle coords=\"50,50,10\"><area href=d shape=poly coords=\"5,9,1,20,7,3\">"
          "<area href=e coords=\"-4,x,70000\"></map>");
  ASSERT_EQ(request.recordKind, HtmlRecordKind::kImageMap);
  htmltest::ImageMapRecord r;
  std::string error;
  ASSERT_TRUE(htmltest::ReadImageMap(request.output, r, error)) << error;
  ASSERT_EQ(r.areas.size(), 5u);
  auto rect = [&](int i) {
    const auto& a = r.areas[i];
    return std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.w) + "," + std::to_string(a.h);
  };
  // Corners may come in either order and are turned into x,y,w,h. For "30,40,10,20": x =
  // min(30,10) = 10, y = min(40,20) = 20, w = 30-10 = 20, h = 40-20 = 20. In the second area the
  // empty field is skipped, so 30,10,10,40 gives 10,10,20,30.
  EXPECT_EQ(rect(0), "10,20,20,20");
  EXPECT_EQ(rect(1), "10,10,20,30");
  // A circle gives its bounding box: 50±10 yields 40,40,20,20. A polygon gives the box of its
  // points: xs 5,1,7 and ys 9,20,3 yield 1,3,6,17.
  EXPECT_EQ(rect(2), "40,40,20,20");
  EXPECT_EQ(rect(3), "1,3,6,17");
  // A negative value, a non-number and one past 16 bits together give 0,0,65535,0, so every
  // coordinate stays in unsigned 16-bit range.
  EXPECT_EQ(rect(4), "0,0,65535,0");
  EXPECT_EQ(r.areas[0].url, "http://h/a");
  EXPECT_EQ(r.areas[1].url, "http://h/bbb");
  EXPECT_EQ(r.sectionLength, 2 + 5 * 8 + 11 + 13 + 11 + 11 + 11);
  EXPECT_EQ(r.imageUrl, "http://h/m.gif");
  // Area URLs are not padded: u sits at an odd offset here.
  EXPECT_EQ((6 + r.sectionLength) % 2, 1u);
}

TEST(HtmlRecord, TwoLinksAndATitle) {
  Converted c;
  ConvertToHypertext("<title>Ti</title><a href=\"a.html\">one</a> <a href=\"/bb\">two</a>", c);
  const std::string u1 = "http://h/d/a.html", u2 = "http://h/bb";
  // 2 bytes plus 12 for two 6-byte link entries, each URL with its NUL (17+1 and 11+1), then 1 for
  // the empty base and 3 for "Ti" with its NUL. That makes 48, already even.
  std::size_t linkSection = 2 + 12 + (u1.size() + 1) + (u2.size() + 1) + 1 + 3;
  linkSection += linkSection % 2;
  EXPECT_EQ(c.record.sectionLength, linkSection + 2 + 2);
  ASSERT_EQ(c.record.links.size(), 2u);
  EXPECT_EQ(c.record.links[0].url, u1);
  EXPECT_EQ(c.record.links[0].start, 0u);
  EXPECT_EQ(c.record.links[0].length, 3u);
  EXPECT_EQ(c.record.links[1].url, u2);
  EXPECT_EQ(c.record.links[1].start, 4u);
  EXPECT_EQ(c.record.title, "Ti");
  EXPECT_EQ(c.record.base, "");
  EXPECT_EQ(c.record.text, "one two");
  // The whole record, byte for byte.
  std::vector<std::uint8_t> expected = {0, 1, 0, 0, 0, static_cast<std::uint8_t>(linkSection + 4), 0, 2,
                                        0, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, 3};
  for (const auto& u : {u1, u2}) {
    expected.insert(expected.end(), u.begin(), u.end());
    expected.push_back(0);
  }
  for (const char ch : std::string("\0Ti\0", 4)) expected.push_back(static_cast<std::uint8_t>(ch));
  if (expected.size() % 2 != 0) expected.push_back(0);
  // The text section is "one two" with its NUL, 8 bytes, preceded by that length.
  for (const int b : std::initializer_list<int>{0, 0, 0, 0, 0, 0, 0, 8, 'o', 'n', 'e', ' ', 't', 'w', 'o', 0}) {
    expected.push_back(static_cast<std::uint8_t>(b));
  }
  EXPECT_EQ(Hex(c.request.output), Hex(expected));
}

TEST(HtmlRecord, AnchorsNewestFirstAndTitleJoined) {
  Converted c;
  // Anchors come out newest first. Each offset is the text position where the name appeared: A
  // after x at 1, BB after xy at 2.
  ConvertToHypertext("<title>A &amp; B</title>x<a name=\"A\">y</a><a name=\"BB\">z</a>", c);
  EXPECT_EQ(c.record.title, "A & B");
  ASSERT_EQ(c.record.anchors.size(), 2u);
  EXPECT_EQ(c.record.anchors[0].name, "BB");
  EXPECT_EQ(c.record.anchors[0].offset, 2u);
  EXPECT_EQ(c.record.anchors[1].name, "A");
  EXPECT_EQ(c.record.anchors[1].offset, 1u);
}

TEST(HtmlRecord, FormWithoutEndTag) {
  Converted c;
  ConvertToHypertext(
      "<form action=\"/go\">N <input type=text name=q maxlength=30>"
      "<input type=Password name=pw value=secret><input type=submit value=Go>",
      c, "http://h/");
  const auto& k = c.record.controls;
  ASSERT_EQ(k.size(), 4u);
  // The form: ACTION "http://h/go" (11 bytes, odd) + NUL, no pad; value = 3 controls + 1.
  EXPECT_EQ(k[0].kind, 1);
  EXPECT_EQ(k[0].form, 1);
  EXPECT_EQ(k[0].number, 0);
  EXPECT_EQ(k[0].width, 0);
  EXPECT_EQ(k[0].value, 4);
  EXPECT_EQ(k[0].data, std::string("http://h/go\0", 12));
  EXPECT_EQ(k[0].size, 16);
  // Text field: "q" NUL "" NUL + pad (odd sum); width 20 blanks in the text.
  EXPECT_EQ(k[1].kind, 2);
  EXPECT_EQ(k[1].number, 1);
  EXPECT_EQ(k[1].width, 20);
  EXPECT_EQ(k[1].value, 30);
  EXPECT_EQ(k[1].data, std::string("q\0\0\0", 4));
  EXPECT_EQ(k[1].offset, 2u);
  // Password: the page's value is never kept; "pw" NUL "" NUL, even, no pad.
  EXPECT_EQ(k[2].kind, 2);
  EXPECT_EQ(k[2].data, std::string("pw\0\0", 4));
  EXPECT_EQ(k[2].offset, 22u);
  // Submit: the running byte sum of this form's entries, 16 + 8 + 8 + 6.
  EXPECT_EQ(k[3].kind, 3);
  EXPECT_EQ(k[3].width, 2);
  EXPECT_EQ(k[3].sum, 38u);
  // The text is "N ", then 20 blanks for each of the two fields, then the submit's label Go.
  EXPECT_EQ(c.record.text, "N " + std::string(40, ' ') + "Go");
}

TEST(HtmlRecord, SecondFormClosesTheFirst) {
  Converted c;
  // The second FORM ends the first. Each form's value is therefore its own control count plus one,
  // and the submit is control 1 within form 2.
  ConvertToHypertext("<form action=a><input type=text name=x><form action=b><input type=submit></form>", c, "http://h/");
  const auto& k = c.record.controls;
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k[0].value, 2);
  EXPECT_EQ(k[2].form, 2);
  EXPECT_EQ(k[2].value, 2);
  EXPECT_EQ(k[3].number, 1);
}

TEST(HtmlRecord, CountsStopAt65535) {
  std::string page;
  // Of 70000 names only the first 65535, n0 to n65534, are kept. Newest-first order puts n65534 at
  // index 0.
  for (int i = 0; i < 70000; ++i) page += "<a name=n" + std::to_string(i) + ">";
  Converted a;
  ConvertToHypertext(page, a);
  EXPECT_EQ(a.record.anchors.size(), 65535u);
  EXPECT_EQ(a.record.anchors[0].name, "n65534");

  page = "<form action=x>";
  for (int i = 0; i < 70000; ++i) page += "<input type=submit value=\"\">";
  Converted f;
  ConvertToHypertext(page, f);
  // The form's own entry and its submits together stop at 65535 controls.
  EXPECT_EQ(f.record.controls.size(), 65535u);
}

TEST(HtmlRecord, HugeFieldValueIsCutToFit) {
  Converted c;
  // A 100000-byte value cannot fit a 16-bit entry size, so the entry must stay within 0xFFFF and
  // even.
  ConvertToHypertext("<form action=x><input type=text name=n value=\"" + std::string(100000, 'v') + "\">", c);
  ASSERT_EQ(c.record.controls.size(), 2u);
  EXPECT_LE(c.record.controls[1].size, 0xFFFF);
  EXPECT_EQ(c.record.controls[1].size % 2, 0);
}

TEST(HtmlRecord, NoContextNoRecord) {
  std::vector<std::uint8_t> bytes;
  // Capture keeps every byte handed to it, so any output at all would show up in bytes.
  struct Capture : ByteSink {
    std::vector<std::uint8_t>* out;
    int put_block(const char* b, std::size_t n) override {
      out->insert(out->end(), b, b + n);
      return 0;
    }
  } capture;
  capture.out = &bytes;
  // With a null context the stream writes nothing, and HTMLToHypertext returns no conversion at
  // all.
  HtmlStream stream(nullptr, &capture);
  SgmlParser parser(stream, "");
  parser.Write("<a href=x>y</a>", 15);
  parser.Finish();
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(HTMLToHypertext(nullptr, &capture, ""), nullptr);
}

}  // namespace
