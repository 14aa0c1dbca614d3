// The text a reader gets from a page, through the whole conversion: white
// space and line ends, block elements, references without their ";", titles,
// tags the conversion does not know, and pages that arrive in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

namespace {

using namespace quon;
using namespace quon::html;

// The record of a page fed in writes of `step` bytes (0: whole).
std::vector<std::uint8_t> RecordBytes(const std::string& page, std::size_t step = 0) {
  HtmlPageContext request;
  request.address = "http://h/d/p.html";
  request.viewerVersion = 5.2;
  RequestOutputSink sink(request);
  auto conversion = HTMLToHypertext(&request, &sink, "");
  if (step == 0) step = page.size() + 1;
  for (std::size_t i = 0; i < page.size(); i += step) {
    conversion->Write(page.data() + i, std::min(step, page.size() - i));
  }
  conversion->Finish();
  return request.output;
}

htmltest::HypertextRecord Record(const std::string& page) {
  htmltest::HypertextRecord r;
  std::string error;
  EXPECT_TRUE(htmltest::ReadHypertext(RecordBytes(page), r, error)) << error;
  return r;
}

struct Case {
  const char* page;
  const char* text;
};

void ExpectTexts(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Record(c.page).text, c.text) << "page: " << c.page;
}

TEST(HtmlText, LineEndsAndTabsAreBlanks) {
  ExpectTexts({
      {"The code\nfor SQLite", "The code for SQLite"},
      {"x  y\n\tz", "x y z"},
      {"one\r\ntwo\rthree", "one two three"},
      {"x &amp;\n y", "x & y"},
      // A line begins with its first word.
      {"<p>\n  Indented\n  text\n</p>", "Indented text\n\n"},
      {"a<br>\n b", "a\nb"},
      // A line end next to a tag separates words too.
      {"see <code>a.\n</code>, then<b>\nbold</b>", "see a. , then bold"},
      // ALT text is text of the page too.
      {"Look <img src=i.gif alt=\"first line\nsecond line\">", "Look first line second line"},
      {"Look <img src=i.gif alt=\"one\r\ntwo\rthree\n\tfour\">", "Look one two three four"},
      {"Look<pre><img src=i.gif alt=\"a\nb\"></pre>", "Look\na b\n"},
      // So are a frame's name and a button's words; CR LF is one blank.
      {"<frame src=f.html name=\"first\nsecond\">", "Frame: first second\n\n"},
      {"<form action=f><input type=submit value=\"Go\nNow\">", "Go Now"},
      {"<form action=f><input type=submit value=\"Go\r\nright\rnow\">", "Go right now"},
  });
  // A field's first words are what the reader edits: no line end joins them.
  const auto field = Record("<form action=f><input type=text name=q value=\"two\r\nwords\nhere\">");
  ASSERT_EQ(field.controls.size(), 2u);
  EXPECT_EQ(field.controls[1].data, std::string("q\0two words here\0", 18));
  const auto button = Record("<form action=f><input type=submit value=\"Go\nNow\">");
  ASSERT_EQ(button.controls.size(), 2u);
  EXPECT_EQ(button.controls[1].width, 6);
  // ... but never trails inside a link.
  const auto r = Record("<a href=x>link\n</a>more");
  ASSERT_EQ(r.links.size(), 1u);
  EXPECT_EQ(r.links[0].length, 4);
  EXPECT_EQ(r.text, "link more");
}

TEST(HtmlText, PreformattedLinesStay) {
  ExpectTexts({
      {"<pre>\nCREATE TABLE t(\n  a INT\r\n);\rx\ty</pre>", "CREATE TABLE t(\n a INT\n);\nx y\n"},
      {"a<pre>b</pre>c", "a\nb\nc"},
      {"<pre>\r\nx\n</pre>", "x\n"},
  });
  // Each line end in PRE takes one byte of the text, as the link offsets show.
  const auto r = Record("<pre>a\r\nb<a href=x>c</a></pre>");
  ASSERT_EQ(r.links.size(), 1u);
  EXPECT_EQ(r.links[0].start, 3u);
  EXPECT_EQ(r.links[0].length, 1);
}

TEST(HtmlText, BlockElementsEndLines) {
  ExpectTexts({
      {"<div>one</div><div>two</div>", "one\ntwo\n"},
      {"<dl><dt>folded</dt><dd>meaning</dd></dl>", "folded\nmeaning\n"},
      {"one<hr>two", "one\ntwo"},
      {"say<blockquote>quote</blockquote>done", "say\nquote\ndone"},
      {"<center>a</center><address>b</address>", "a\nb\n"},
      {"a<ul><li>b</ul>c", "a\n\x95 b\nc"},
      {"x<form action=f>y</form>z", "x\ny\nz"},
      {"<fieldset><legend>L</legend>c</fieldset><noscript>n</noscript>", "L\nc\nn\n"},
      {"<table><caption>C</caption><tr><td>1</td></tr></table>", "C\n\n1\n"},
      // Inline elements keep a word together.
      {"<span>in</span><b>line</b>", "inline"},
  });
}

TEST(HtmlText, ReferencesWithoutSemicolon) {
  const auto r = Record("<a href=\"/search?q=x&lang=en&copy=2&image=a&part=1&not=0&amp;ok&para\">s</a>"
                        "<img src=i.gif alt=\"&copy 2024 &copyx\">");
  ASSERT_EQ(r.links.size(), 2u);
  EXPECT_EQ(r.links[0].url, "http://h/search?q=x&lang=en&copy=2&image=a&part=1&not=0&ok\xB6");
  EXPECT_EQ(r.text, "s\xA9 2024 &copyx");
  // In text only the ISO 8859-1 names may go without ";".
  ExpectTexts({{"q=x&lang=en, &hellip &copy=2 &copy 2024 &eacute;", "q=x&lang=en, &hellip \xA9=2 \xA9 2024 \xE9"}});
}

TEST(HtmlText, OnlyTheFirstTitleNamesThePage) {
  const auto r = Record("<title>\n  The\n  page \n</title><body>text<svg><title>icon</title></svg> more");
  EXPECT_EQ(r.title, "The page");
  EXPECT_EQ(r.text, "text more");
}

TEST(HtmlText, UnknownTagsWithQuotesInValues) {
  ExpectTexts({
      {"<nav data-x=don't>nav text</nav> after nav ' tail", "nav text after nav ' tail"},
      {"<x-y a='it>s' b=\"q>\" c=d\"e>t", "t"},
  });
}

// Blank runs, line ends and the 48000-byte cut give the same record whole
// or a byte at a time.
TEST(HtmlText, SameRecordWhateverTheWrites) {
  std::string page = "<title>  Many\n   links </title>\n";
  for (int i = 0; i < 3000; ++i) {
    page += "<a href=\"l" + std::to_string(i) + ".html\">link   " + std::to_string(i) + "</a>   \n\t  x &amp;  y\n";
  }
  const auto whole = RecordBytes(page);
  htmltest::HypertextRecord r;
  std::string error;
  ASSERT_TRUE(htmltest::ReadHypertext(whole, r, error)) << error;
  ASSERT_LT(r.links.size(), 3000u);  // the cut came
  for (const std::size_t step : {1u, 3u, 1000u}) EXPECT_TRUE(RecordBytes(page, step) == whole) << "writes of " << step;
}

}  // namespace
