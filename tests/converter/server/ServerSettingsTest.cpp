#include "converter/server/ServerSettings.h"

#include <gtest/gtest.h>

#include "converter/server/ServerContentKind.h"
#include "converter/server/ServerRequest.h"

namespace {

using namespace quon;

TEST(ServerRequest, FreshRecord) {
  ServerRequest r;
  EXPECT_EQ(r.colourDepthMask, 2);
  EXPECT_EQ(r.viewerVersion, 0.0);
  EXPECT_EQ(r.lineEnd, "\r\n");
  EXPECT_EQ(r.contentKind, ServerContentKind::kNone);
  EXPECT_EQ(static_cast<int>(r.contentKind), 6);
  EXPECT_EQ(r.deviceId, "ID_empty");
  EXPECT_EQ(r.ifModifiedSince, 0);
  EXPECT_EQ(r.lastModified, 0);
  EXPECT_EQ(r.pdfLinks, 0);
  EXPECT_EQ(r.socket.Get(), -1);
  r.address = "http://h/a";
  EXPECT_EQ(r.baseAddress(), "http://h/a");
  r.effectiveAddress = "http://h/a/";
  EXPECT_EQ(r.baseAddress(), "http://h/a/");
}

TEST(ServerRequest, OutputIsCapped) {
  ServerRequest r;
  std::vector<std::uint8_t> big(ServerRequest::kMaxOutputBytes - 1, 1);
  EXPECT_TRUE(r.appendOutput(big));
  const std::uint8_t two[2] = {1, 2};
  EXPECT_FALSE(r.appendOutput(two));
  EXPECT_EQ(r.output.size(), ServerRequest::kMaxOutputBytes - 1);
  EXPECT_TRUE(r.appendOutput(std::span(two, 1)));
}

TEST(ServerContentKind, NumbersAndTypes) {
  EXPECT_EQ(static_cast<int>(ServerContentKind::kHypertext), 4);
  EXPECT_EQ(static_cast<int>(ServerContentKind::kImageMap), 5);
  EXPECT_EQ(static_cast<int>(ServerContentKind::kPcx), 13);
  EXPECT_EQ(static_cast<int>(ServerContentKind::kPlainText), 15);
  EXPECT_EQ(ContentTypeOf(ServerContentKind::kHypertext), "text/x-qhtml");
  EXPECT_EQ(ContentTypeOf(ServerContentKind::kImageMap), "text/x-qimagemap");
  EXPECT_EQ(ContentTypeOf(ServerContentKind::kImageDatabase), "image/x-qif");
  EXPECT_EQ(ContentTypeOf(ServerContentKind::kNone), "unknown/x-unknown");
}

TEST(ServerSettings, ConverterDefaults) {
  ServerSettings s;
  s.authentication = 0;
  Settings_setConverterDefaults(s);
  ASSERT_EQ(s.listenPorts.size(), 1u);
  EXPECT_EQ(s.listenPorts[0].port, 23876);
  EXPECT_EQ(s.listenPorts[0].address, "127.0.0.1");
  EXPECT_EQ(s.clientPatterns, std::vector<std::string>{"*.*.*.*"});
  EXPECT_TRUE(s.urlPrefixes.empty());
  EXPECT_EQ(s.httpCache, 0);
  EXPECT_EQ(s.httpCacheSize, 10);
  EXPECT_EQ(s.dumpAnswers, 0);
  EXPECT_EQ(s.requestLog, 0);
  Settings_setUpstreamProxy(s, nullptr, 3128);
  EXPECT_FALSE(s.proxyHost.has_value());
  EXPECT_EQ(s.proxyPort, 8080);
  Settings_setUpstreamProxy(s, "proxy.lan", 3128);
  EXPECT_EQ(s.proxyHost, "proxy.lan");
  EXPECT_EQ(s.proxyPort, 3128);
  // A second start: still one listen entry.
  Settings_setConverterDefaults(s);
  EXPECT_EQ(s.listenPorts.size(), 1u);

  ServerSettings d;
  Settings_setDefaults(d);
  EXPECT_EQ(d.requestLog, 1);
  EXPECT_TRUE(d.listenPorts.empty());
}

}  // namespace
