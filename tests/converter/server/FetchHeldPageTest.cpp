// Pages the engine holds whole and leaves to the answering thread come out
// exactly as pages converted as they arrive: output, kind, status and what
// else the record carries, whatever the answer's end.
#include <gtest/gtest.h>

#include <string>

#include "tests/converter/server/FetchTestSupport.h"

namespace quon {
namespace {

using testing::EngineHarness;
using testing::PythonOrigin;

FetchEngineOptions Holding(std::size_t bytes) {
  FetchEngineOptions options;
  options.heldPageBytes = bytes;
  return options;
}

TEST(FetchHeldPageTest, HeldPagesGiveTheRecordsOfPagesConvertedOnArrival) {
  // 60,000 letters make more than a record's worth of text: the record is
  // complete before the page ends.
  const char* queries[] = {
      "/p.html?type=text/html&body=<title>T</title><a%20href=a.html>A</a><a%20href=%23x>X</a><p>words</p>",
      "/p.html?type=text/html",                                 // empty: no document
      "/p.html?type=text/html;%20charset=iso-8859-1&body=caf%E9",
      "/p.html?type=text/html&body=<p>chunked</p>&chunked=1",
      "/p.html?type=text/html&body=<p>zipped</p>&gzip=1",
      "/p?type=text/html&body=<p>named%20like%20a%20picture</p>#pic.jpg",  // the address names the kind
      "/p.html?code=206&type=text/html&body=<p>part</p>",
      "/p.html?code=206&type=text/html&size=60000",             // complete before its end: 200
      "/p.html?type=text/html&size=60000&short=100",            // complete before the answer broke off
      "/p.html?type=text/html&body=<p>broken</p>&short=100",    // broke off before it was complete
      "/p.html?type=text/html&size=300000",                     // past the holding limit
  };
  PythonOrigin origin;
  EngineHarness held(testing::ConverterSettings(), Holding(128 * 1024));
  EngineHarness onArrival(testing::ConverterSettings(), Holding(0));
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    const auto expected = onArrival.fetch(origin.url(query));
    const auto r = held.fetch(origin.url(query));
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, expected->status);
    EXPECT_EQ(r->contentKind, expected->contentKind);
    EXPECT_EQ(r->output, expected->output);
    EXPECT_EQ(r->contentType, expected->contentType);
    EXPECT_EQ(r->contentLength, expected->contentLength);
    EXPECT_EQ(r->effectiveAddress, expected->effectiveAddress);
    EXPECT_EQ(r->unfinished, nullptr);
  }
}

}  // namespace
}  // namespace quon
