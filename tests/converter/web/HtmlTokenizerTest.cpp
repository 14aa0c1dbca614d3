// The page tokenizer's event model: what the structured stream sees for
// each kind of markup, and how writes cut text runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "converter/web/HtmlDtd.h"
#include "converter/web/SgmlTokenizer.h"

namespace {

using quon::html::SgmlTokenizer;
using quon::htmltest::EventRecorder;

// Feeds each string as its own Write, then calls Finish, and returns the events joined by blanks;
// utf8 turns on the tokenizer's UTF-8 mode.
std::string Events(const std::vector<std::string>& writes, bool utf8 = false) {
  EventRecorder r;
  SgmlTokenizer t(r, utf8);
  for (const auto& w : writes) t.Write(w);
  t.Finish();
  return r.joined();
}

std::string EventsOf(const std::string& page) { return Events(std::vector<std::string>{page}); }

struct Case {
  const char* input;
  const char* events;
};

// Each case is one whole page. An unknown name such as &T; or the upper-case &AMP; stays text, a
// lone & becomes its own block, and a line end next to a tag is reported as a separate character
// event.
TEST(HtmlTokenizer, EventTable) {
  const Case cases[] = {
      {"a<b>c</b>d", "B\"a\" S6 B\"c\" E6 B\"d\""},
      {"x &amp; y", "B\"x \" N35 B\" y\""},
      {"&nbsp;&shy;&euro;", "N67 N85 C80"},
      {"AT&T;x", "B\"AT\" B\"&T;\" B\"x\""},
      {"Tom & Jerry", "B\"Tom \" B\"&\" B\" Jerry\""},
      {"&#65;&#x41;&#8217;&#0;", "C41 C41 C92"},
      {"&#65abc", "C41 B\"abc\""},
      {"&#;x&#xg", "B\"&#\" B\";x\" B\"&#x\" B\"g\""},
      {"&#55296;&#1114112;&#999999999999;", "C3F C3F C3F"},
      {"&apos;&hellip;&alpha;", "C27 C85 C3F"},
      {"&copy=2&lang=en&hellip x", "N43 B\"=2\" B\"&lang\" B\"=en\" B\"&hellip\" B\" x\""},
      {"&AMP;", "B\"&AMP;\""},
      {"<!DOCTYPE html><!-- <a href=x> -->t", "B\"t\""},
      {"<!-- a -- b -->t<!---->u", "B\"t\" B\"u\""},
      {"<foo bar=\"<b>\">t", "U B\"t\""},
      {"<nav data-x=don't>a</nav> b ' c", "U B\"a\" U B\" b ' c\""},
      {"<?xml version=\"1.0\"?>t", "U B\"t\""},
      {"</p>", "E64"},
      {"</foo>x</>y", "U B\"x\" U B\"y\""},
      {"a < b", "B\"a \" B\"< b\""},
      {"a<3", "B\"a\" B\"<3\""},
      {"<br/>", "S13"},
      {"<br />", "S13"},
      {"<script>if(a<b)x</script>t", "S70 B\"if(a<b)x\" E70 B\"t\""},
      {"<SCRIPT>a</scriptx></SCRIPT >t", "S70 B\"a</scriptx>\" E70 B\"t\""},
      {"<style>p{}</style>t", "S76 B\"p{}\" E76 B\"t\""},
      {"x\n</b>", "B\"x\" E6 C0A"},
      {"x\n<b>", "B\"x\" C0A S6"},
      {"<b>\ny", "S6 B\"\ny\""},
      {"<pre>\ny", "S66 B\"y\""},
      {"<pre>\r\ny", "S66 B\"y\""},
      {"<pre>\r\ry", "S66 B\"\ry\""},
      {"<br>\ny", "S13 B\"\ny\""},
      {"x\n\ny", "B\"x\n\ny\""},
      {"<H1>T</h1>", "S34 B\"T\" E34"},
      {"<a\thref=x>", "S0"},
  };
  for (const Case& c : cases) EXPECT_EQ(EventsOf(c.input), c.events) << "input: " << c.input;
}

TEST(HtmlTokenizer, AttributeValues) {
  // Expects exactly one start event and returns it, or an empty Start when none came.
  auto start = [](const std::string& page) {
    EventRecorder r;
    SgmlTokenizer t(r, false);
    t.Write(page);
    t.Finish();
    EXPECT_EQ(r.starts.size(), 1u) << page;
    return r.starts.empty() ? EventRecorder::Start{} : r.starts[0];
  };
  auto s = start("<input checked x= >");
  EXPECT_EQ(s.element, 46);
  EXPECT_TRUE(s.present[4]);
  EXPECT_EQ(s.values[4], "<null>");

  // Attribute names ignore case, and of two equal names the later value wins.
  s = start("<A HREF=x href=\"y\">");
  EXPECT_EQ(s.element, 0);
  EXPECT_EQ(s.values[5], "y");

  s = start("<a href=\"?a=1&amp;b=2\">");
  EXPECT_EQ(s.values[5], "?a=1&b=2");

  // A reference without its semicolon is replaced only at the end of the value: &copy=2 and &amp=3
  // stay literal, while the trailing &para and &copy are replaced.
  s = start("<a href=\"?q=x&lang=en&copy=2&not1&amp=3&para\" name=a&copy>");
  EXPECT_EQ(s.values[5], "?q=x&lang=en&copy=2&not1&amp=3\xB6");
  EXPECT_EQ(s.values[8], "a\xA9");

  // The explicit length keeps the embedded NUL; CR, LF and NUL vanish from the value, while the
  // tab stays.
  s = start(std::string("<a href='x\r\ny\tz\0w' name=n>", 26));
  EXPECT_EQ(s.values[5], std::string("xy\tzw"));
  EXPECT_EQ(s.values[8], "n");

  s = start("<input type=text value=a&lt;b maxlength=5>");
  EXPECT_EQ(s.values[18], "text");
  EXPECT_EQ(s.values[20], "a<b");
  EXPECT_EQ(s.values[10], "5");

  // An empty value after = counts as present but valueless, like a bare name.
  s = start("<input value=>");
  EXPECT_TRUE(s.present[20]);
  EXPECT_EQ(s.values[20], "<null>");

  // Unlike in <br/>, a slash right after an unquoted value is part of the value.
  s = start("<img src=a.gif/>");
  EXPECT_EQ(s.values[11], "a.gif/");

  s = start("<img alt=\"AT&T &#8211; x\" src=\"&#233;\">");
  EXPECT_EQ(s.values[1], "AT&T \x96 x");
  EXPECT_EQ(s.values[11], "\xE9");
}

TEST(HtmlTokenizer, WritesNeverCutTextRuns) {
  // Text from successive writes joins into one block; only markup or the end of the page closes
  // it.
  EXPECT_EQ(Events(std::vector<std::string>{"ab", "cd"}), "B\"abcd\"");
  EXPECT_EQ(Events(std::vector<std::string>{"a", "b\n", "c<b>"}), "B\"ab\nc\" S6");
  // A run longer than 8192 bytes goes on in pieces cut by the page alone.
  const std::string run(20000, 'x');
  const std::string whole = Events(std::vector<std::string>{run + "<b>"});
  EXPECT_EQ(Events(std::vector<std::string>{run.substr(0, 5000), run.substr(5000), "<b>"}), whole);
  // Long runs are split at 8192 bytes, whatever the write boundaries: 20000 = 8192 + 8192 + 3616.
  EXPECT_EQ(whole, "B\"" + run.substr(0, 8192) + "\" B\"" + run.substr(0, 8192) + "\" B\"" + run.substr(0, 3616) + "\" S6");
  // Markup and references split anywhere give the same events.
  EXPECT_EQ(Events(std::vector<std::string>{"<a hr", "ef=\"x", "\">t</", "a>"}), "S0 B\"t\" E0");
  EXPECT_EQ(Events(std::vector<std::string>{"x &am", "p; y"}), "B\"x \" N35 B\" y\"");
  EXPECT_EQ(Events(std::vector<std::string>{"x\n", "</b>"}), "B\"x\" E6 C0A");
  EXPECT_EQ(Events(std::vector<std::string>{"x\n", "<b>"}), "B\"x\" C0A S6");
  EXPECT_EQ(Events(std::vector<std::string>{"<b>", "\ny"}), "S6 B\"\ny\"");
  EXPECT_EQ(Events(std::vector<std::string>{"<pre>\r", "\ny"}), "S66 B\"y\"");
  EXPECT_EQ(Events(std::vector<std::string>{"<script>a</scr", "ipt>t"}), "S70 B\"a\" E70 B\"t\"");
  // A partial end tag split across writes is still matched, and one that turns out wrong stays
  // script text.
  EXPECT_EQ(Events(std::vector<std::string>{"<script>a</scr", "x</script>"}), "S70 B\"a</scrx\" E70");
}

TEST(HtmlTokenizer, Utf8ModeConvertsTextAndDisplayValues) {
  // In UTF-8 mode each decoded character becomes one byte; a code point with no such byte, or a
  // stray byte, gives the same fallback ?.
  EXPECT_EQ(Events(std::vector<std::string>{"caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5"}, true), "B\"caf\xE9 \x97 ?\"");
  EXPECT_EQ(Events(std::vector<std::string>{"caf\xC3", "\xA9!"}, true), "B\"caf\xE9!\"");
  EXPECT_EQ(Events(std::vector<std::string>{"\xE9<b>"}, true), "B\"?\" S6");

  EventRecorder r;
  SgmlTokenizer t(r, true);
  t.Write("<a href=\"/caf\xC3\xA9&eacute;\"><img alt=\"\xE2\x80\x9Cq\xE2\x80\x9D &eacute;\" src=x>");
  t.Finish();
  ASSERT_EQ(r.starts.size(), 2u);
  EXPECT_EQ(r.starts[0].values[5], "/caf\xC3\xA9\xC3\xA9");  // identifier: the page's UTF-8
  EXPECT_EQ(r.starts[1].values[1], "\x93q\x94 \xE9");       // display: Windows-1252
}

TEST(HtmlTokenizer, UnfinishedInputAtEnd) {
  // At Finish a pending named or numeric reference is still emitted, a lone & stays text, and an
  // unfinished tag is dropped.
  EXPECT_EQ(EventsOf("a &amp"), "B\"a \" N35");
  EXPECT_EQ(EventsOf("a &"), "B\"a \" B\"&\"");
  EXPECT_EQ(EventsOf("a &#66"), "B\"a \" C42");
  EXPECT_EQ(EventsOf("a <b href=\"x"), "B\"a \"");
  EXPECT_EQ(EventsOf("a\n"), "B\"a\n\"");
}

}  // namespace
