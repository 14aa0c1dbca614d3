// Broken pages still give a record that reads back cleanly.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "HtmlTestSupport.h"
#include "converter/web/HtmlPageContext.h"
#include "converter/web/HtmlStream.h"

namespace {

using namespace quon;
using namespace quon::html;

// Feeds a page in pieces of step bytes, where 0 means one piece, and ends it with Fail as an
// aborted transfer would. It then checks that whichever record kind was chosen reads back without
// error.
void ExpectValidRecord(const std::string& page, std::string_view charset = "", std::size_t step = 0) {
  HtmlPageContext request;
  request.address = "http://h/d/";
  request.viewerVersion = 5.2;
  RequestOutputSink sink(request);
  auto conversion = HTMLToHypertext(&request, &sink, charset);
  // One byte more than the page sends it in a single Write. An empty page sends nothing.
  if (step == 0) step = page.size() + 1;
  for (std::size_t i = 0; i < page.size(); i += step) conversion->Write(page.data() + i, std::min(step, page.size() - i));
  conversion->Fail(-1);  // an aborted transfer still writes what arrived
  std::string error;
  if (request.recordKind == HtmlRecordKind::kImageMap) {
    htmltest::ImageMapRecord r;
    EXPECT_TRUE(htmltest::ReadImageMap(request.output, r, error)) << error;
  } else {
    ASSERT_EQ(request.recordKind, HtmlRecordKind::kHypertext);
    htmltest::HypertextRecord r;
    EXPECT_TRUE(htmltest::ReadHypertext(request.output, r, error)) << error;
  }
}

TEST(HtmlMalformed, DeepNestingAndUnclosedTags) {
  std::string page;
  // Each of the 10000 div, b and a triples stays open, so the nesting reaches 30000 levels.
  for (int i = 0; i < 10000; ++i) page += "<div><b><a href=x" + std::to_string(i) + ">";
  ExpectValidRecord(page);
  // This is a run of '<' with no tag name after any of them.
  ExpectValidRecord(std::string(10000, '<'));
  ExpectValidRecord("<a href=\"never closed");
  ExpectValidRecord("<title>never closed <b>x");
}

TEST(HtmlMalformed, ManyItems) {
  std::string page = "<img src=i.gif>";
  // One IMG is followed by 100000 anchors and areas. ExpectValidRecord accepts either record kind,
  // so only a clean read-back is required.
  for (int i = 0; i < 100000; ++i) page += "<a name=a" + std::to_string(i) + "><area href=h coords=1,2,3,4>";
  ExpectValidRecord(page);
  page.clear();
  for (int i = 0; i < 100000; ++i) page += "<form action=f><input type=text name=n><input type=submit>";
  ExpectValidRecord(page);
}

TEST(HtmlMalformed, HugeValuesNulsAndBadUtf8) {
  ExpectValidRecord("<a href=\"" + std::string(200000, 'h') + "\">x</a><a name=\"" + std::string(100000, 'n') + "\">");
  ExpectValidRecord("<form action=\"" + std::string(70000, 'a') + "\"><input type=text name=x>");
  // The length 38 is passed so the embedded NULs stay in the string instead of ending it at the
  // first one.
  ExpectValidRecord(std::string("a\0b<a href=\"x\0y\">\0</a><title>\0</title>", 38));
  // A step of 1 feeds single bytes, so broken multibyte sequences also straddle Write calls.
  ExpectValidRecord("\xFF\xFE\xC3<\xE2\x80<a href=\xF0\x9F>\xC0\xAF", "utf-8", 1);
  ExpectValidRecord("\xFE\xFF\x00<\x00a\x00 \xD8\x00", "", 1);
}

TEST(HtmlMalformed, RandomBytes) {
  // The fixed seed gives the same 300 pages on every run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  const std::string alphabet = "<>/=\"'& ;#x!-abcdefhimnprstAHITV0123456789\n\t\xC3\xA9\x80";
  for (int round = 0; round < 300; ++round) {
    std::string page;
    const int length = static_cast<int>(rng() % 400);
    for (int i = 0; i < length; ++i) page += alphabet[rng() % alphabet.size()];
    // Odd rounds declare utf-8 and even rounds none. The piece size runs from 1 to 5 bytes.
    ExpectValidRecord(page, round % 2 ? "utf-8" : "", 1 + rng() % 5);
  }
}

}  // namespace
