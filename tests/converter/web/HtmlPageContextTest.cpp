// The library's own context must read and write as the server's request
// record does, or the tests, benchmark and fuzzer built on it would check
// something the server never does.
#include "converter/web/HtmlPageContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "converter/web/HtmlStream.h"

namespace {

using namespace quon::html;

TEST(HtmlPageContext, FreshContext) {
  HtmlPageContext c;
  EXPECT_EQ(c.ClientViewerVersion(), 0.0);
  EXPECT_EQ(c.PdfLinkSetting(), 0);
  EXPECT_FALSE(c.recordKind.has_value());
  EXPECT_FALSE(c.outputOverflow);
  c.address = "http://h/a";
  EXPECT_EQ(c.BaseAddress(), "http://h/a");
  c.effectiveAddress = "http://h/a/";
  EXPECT_EQ(c.BaseAddress(), "http://h/a/");
  c.SetRecordKind(HtmlRecordKind::kImageMap);
  EXPECT_EQ(c.recordKind, HtmlRecordKind::kImageMap);
}

TEST(HtmlPageContext, OutputPastItsCapOverflows) {
  HtmlPageContext c;
  RequestOutputSink sink(c);
  const std::vector<char> big(kMaxOutputBytes - 1, 'x');
  EXPECT_EQ(sink.put_block(big.data(), big.size()), 0);
  EXPECT_EQ(sink.put_block("ab", 2), -1);
  EXPECT_TRUE(c.outputOverflow);
  EXPECT_EQ(c.output.size(), kMaxOutputBytes - 1);
  EXPECT_EQ(sink.put_block("a", 1), 0);
  EXPECT_EQ(c.output.size(), kMaxOutputBytes);
}

}  // namespace
