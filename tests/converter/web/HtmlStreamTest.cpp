// The structured stream's rules, driven by event lists written by hand (no
// tokenizer), with a page context.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "HtmlTestSupport.h"
#include "converter/web/HtmlDtd.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

namespace {

using namespace quon;
using namespace quon::html;

// Owns the page context, the sink that writes into it and the stream under test. The stream holds
// raw pointers to the first two, and members are destroyed in reverse order of declaration, so the
// stream goes first.
class StreamFixture {
 public:
  explicit StreamFixture(double version = 5.2, std::string address = "http://h/d/p.html") {
    request.address = std::move(address);
    request.viewerVersion = version;
    sink = std::make_unique<RequestOutputSink>(request);
    stream = std::make_unique<HtmlStream>(&request, sink.get());
  }
  // Builds the two arrays of kMaxAttributes entries the stream expects: an index not listed stays
  // absent with a null value, and a repeated index keeps its last value.
  StreamFixture& start(int element, std::initializer_list<std::pair<int, const char*>> attributes = {}) {
    bool present[kMaxAttributes] = {};
    const char* values[kMaxAttributes] = {};
    for (const auto& [i, v] : attributes) {
      present[i] = true;
      values[i] = v;
    }
    stream->start_element(element, present, values);
    return *this;
  }
  StreamFixture& end(int element) {
    stream->end_element(element);
    return *this;
  }
  StreamFixture& text(const std::string& t) {
    stream->put_block(t.data(), static_cast<int>(t.size()));
    return *this;
  }
  StreamFixture& entity(int i) {
    stream->put_entity(i);
    return *this;
  }
  // Finishes the stream before reading, so call it at most once per fixture and only after all
  // events. A wrong record kind or an unreadable record fails the test through EXPECT, but
  // whatever was read is still returned.
  htmltest::HypertextRecord record() {
    stream->finish();
    htmltest::HypertextRecord r;
    std::string error;
    EXPECT_EQ(request.recordKind, HtmlRecordKind::kHypertext);
    EXPECT_TRUE(htmltest::ReadHypertext(request.output, r, error)) << error;
    return r;
  }

  HtmlPageContext request;
  std::unique_ptr<RequestOutputSink> sink;
  std::unique_ptr<HtmlStream> stream;
};

TEST(HtmlStream, TitleInThreePieces) {
  StreamFixture f;
  f.start(kElemTitle).text("A ").entity(kEntAmp).text(" B").end(kElemTitle);
  EXPECT_EQ(f.record().title, "A & B");
}

TEST(HtmlStream, WhiteSpaceIsOneBlankAcrossBlocks) {
  StreamFixture f;
  f.text("x  y\n\tz");
  EXPECT_EQ(f.stream->Text(), "x y z");
  StreamFixture g;
  g.text("x ").text(" y").text("\n").entity(kEntAmp).text("\t z");
  EXPECT_EQ(g.stream->Text(), "x y & z");
  // In PRE a CR LF split over two blocks is still one line end.
  StreamFixture pre;
  // The second block's leading LF completes the first block's CR, while a CR followed by another
  // CR gives two line ends and the tab becomes one blank.
  pre.start(kElemPre).text("a\r").text("\nb\r").text("\r\tc").end(kElemPre);
  EXPECT_EQ(pre.stream->Text(), "a\nb\n\n c\n");
}

TEST(HtmlStream, LaterTitleIgnored) {
  StreamFixture f;
  f.start(kElemTitle).text("Page").end(kElemTitle).text("x");
  f.start(kElemTitle).text("icon").end(kElemTitle);
  const auto r = f.record();
  EXPECT_EQ(r.title, "Page");
  EXPECT_EQ(r.text, "x");
}

TEST(HtmlStream, NumberedItemsContinueAcrossLists) {
  StreamFixture f;
  // Numbering starts at 0 and continues into the second OL, and even to an LI after that list has
  // ended.
  f.start(kElemOl).start(kElemLi).text("a").start(kElemLi).text("b").end(kElemOl);
  f.start(kElemOl).start(kElemLi).text("c").end(kElemOl).start(kElemLi).text("d");
  EXPECT_EQ(f.stream->Text(), "(0) a\n(1) b\n(2) c\n(3) d");
  StreamFixture g;
  g.start(kElemUl).start(kElemLi).text("a");
  EXPECT_EQ(g.stream->Text(), "\x95 a");
}

TEST(HtmlStream, FragmentCutBelowViewer52) {
  StreamFixture old(5.1);
  old.start(kElemA, {{kAHref, "x.html#sec"}}).text("t").end(kElemA);
  EXPECT_EQ(old.record().links.at(0).url, "http://h/d/x.html");
  StreamFixture current(5.2);
  current.start(kElemA, {{kAHref, "x.html#sec"}}).text("t").end(kElemA);
  EXPECT_EQ(current.record().links.at(0).url, "http://h/d/x.html#sec");
}

TEST(HtmlStream, AnchorAroundImage) {
  StreamFixture f;
  f.start(kElemA, {{kAHref, "x"}}).start(kElemImg, {{kImgSrc, "i.gif"}}).end(kElemA);
  const auto r = f.record();
  // The A and the image each yield a link: the A's link covers nothing, and the other covers the 7
  // bytes of placeholder text.
  ASSERT_EQ(r.links.size(), 2u);
  EXPECT_EQ(r.links[0].length, 0);
  EXPECT_EQ(r.links[1].length, 7);  // "[image]"
  EXPECT_EQ(r.text, "[image]");
}

TEST(HtmlStream, ImageMapChoice) {
  StreamFixture f;
  // An image with three letters of text makes an image-map record, while four letters or an added
  // link yields the hypertext record that record() checks for.
  f.start(kElemImg, {{kImgSrc, "i.gif"}}).text("abc");
  f.stream->finish();
  EXPECT_EQ(f.request.recordKind, HtmlRecordKind::kImageMap);

  StreamFixture letters;
  letters.start(kElemImg, {{kImgSrc, "i.gif"}}).text("abcd");
  letters.record();

  StreamFixture link;
  link.start(kElemImg, {{kImgSrc, "i.gif"}}).start(kElemA, {{kAHref, "x"}}).end(kElemA);
  link.record();
}

TEST(HtmlStream, ActionlessFormIgnoresInputs) {
  StreamFixture f;
  f.start(kElemForm).start(kElemInput, {{kInputType, "text"}, {kInputName, "a"}}).end(kElemForm);
  // The first form has no action, so its input leaves no control. Two controls still come from the
  // second form, and the second of them holds the name b followed by three NUL bytes.
  f.start(kElemForm, {{kFormAction, "/x"}}).start(kElemInput, {{kInputType, "text"}, {kInputName, "b"}});
  const auto r = f.record();
  ASSERT_EQ(r.controls.size(), 2u);
  EXPECT_EQ(r.controls[1].data, std::string("b\0\0\0", 4));
}

TEST(HtmlStream, StackOverflow) {
  StreamFixture f;
  // After these 39 DIVs the stack is full, as the next steps show: later starts overflow instead
  // of being pushed.
  for (int i = 0; i < 39; ++i) f.start(kElemDiv);
  f.start(kElemP);  // EMPTY: not pushed, still laid out
  f.text("x").start(kElemB).text("y");
  f.start(kElemBr);  // a BR at a full stack still breaks the line
  EXPECT_EQ(f.stream->Text(), "xy\n");
  f.end(kElemB);  // only lowers the overflow
  f.start(kElemTitle).text("T");
  EXPECT_EQ(f.stream->Text(), "xy\nT");  // TITLE overflowed as well: its text is body text
}

TEST(HtmlStream, EntityBytes) {
  StreamFixture f;
  f.entity(kEntNbsp).entity(100).entity(-1).entity(0).entity(kEntShy);
  EXPECT_EQ(f.stream->Text(), " \xC6\xAD");
}

TEST(HtmlStream, CutAt48000) {
  StreamFixture f;
  f.start(kElemA, {{kAHref, "first"}});  // the estimate counts its URL and NUL
  const std::size_t fill = 48000 - (std::string("http://h/d/first").size() + 1);
  f.text(std::string(fill, 'a'));  // exactly 48000: not past the cut
  f.text("bb");  // crosses 48000: taken whole
  // Past the cut this block, the later A elements and the named anchor are all dropped, so the
  // text is fill + 2 = 47985 bytes.
  f.text("lost");
  f.start(kElemA, {{kAHref, "late"}}).start(kElemA, {{kAName, "late"}});
  f.end(kElemA);
  const auto r = f.record();
  ASSERT_EQ(r.links.size(), 1u);
  EXPECT_EQ(r.links[0].length, 0);  // its end came after the cut
  EXPECT_EQ(r.text.size(), fill + 2);
  EXPECT_TRUE(r.anchors.empty());
}

TEST(HtmlStream, EmptyLinkIsNotStretchedOverALaterAnchor) {
  StreamFixture f;
  // The first link is empty, and its length must stay 0 even though the next A, an anchor,
  // encloses text.
  f.start(kElemA, {{kAHref, "x"}}).end(kElemA);
  f.start(kElemA, {{kAName, "y"}}).text("text").end(kElemA);
  EXPECT_EQ(f.record().links.at(0).length, 0);
}

TEST(HtmlStream, RelativeBaseAndRedirectedAddress) {
  StreamFixture f;
  f.start(kElemBase, {{kBaseHref, "sub/"}}).start(kElemA, {{kAHref, "a.html"}}).end(kElemA);
  const auto r = f.record();
  EXPECT_EQ(r.links.at(0).url, "http://h/d/sub/a.html");
  EXPECT_EQ(r.base, "sub/");

  StreamFixture g(5.2, "http://h/dir");
  g.request.effectiveAddress = "http://h/dir/";
  g.start(kElemA, {{kAHref, "a.html"}}).end(kElemA);
  EXPECT_EQ(g.record().links.at(0).url, "http://h/dir/a.html");
}

TEST(HtmlStream, LinksAreSimplifiedAndBackslashesTurned) {
  StreamFixture f;
  // The scheme and host are lowercased, port 80 is dropped, ../ is folded away and the backslash
  // is turned into a slash.
  f.start(kElemA, {{kAHref, "HTTP://X.ORG:80/a/../b\\c"}}).end(kElemA);
  f.start(kElemFrame, {{kFrameSrc, "f.html"}, {kFrameName, "main"}});
  f.start(kElemFrame, {{kFrameSrc, "g.html"}});
  // The A and both frames give three links; the named frame's link spans Frame: main, which is 11
  // bytes.
  const auto r = f.record();
  ASSERT_EQ(r.links.size(), 3u);
  EXPECT_EQ(r.links[0].url, "http://x.org/b/c");
  EXPECT_EQ(r.text, "Frame: main\n\n[[ Frame ]]\n\n");
  EXPECT_EQ(r.links[1].length, 11);
}

TEST(HtmlStream, ParagraphsTablesAndHeadings) {
  StreamFixture f;
  f.text("a").start(kElemP).text("b").end(kElemP).start(kElemH1).text("H").end(kElemH1);
  // The cells' text is joined by two blanks, and the row end adds one line end.
  f.start(kElemTable).start(kElemTr).start(kElemTd).text("1").start(kElemTd).text("2").end(kElemTr);
  // The paragraph end adds nothing once the start has reset the count.
  EXPECT_EQ(f.stream->Text(), "a\n\nb\nH\n\n1  2\n");
}

TEST(HtmlStream, ScriptAndStyleTextDropped) {
  StreamFixture f;
  f.start(kElemScript).text("var x").end(kElemScript).start(kElemStyle).text("p{}").end(kElemStyle).text("ok");
  EXPECT_EQ(f.stream->Text(), "ok");
}

}  // namespace
