/*
 * Compares the plain server defaults with the converter's. Settings_setConverterDefaults leaves
 * exactly one listen entry, on kServerAddress, at kServerPort or at a given port. It turns the
 * request log off, admits every client and sets no URL prefixes. Calling it again replaces the
 * listen entry rather than adding a second one.
 */
#include "converter/server/ServerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quon;

TEST(ServerSettings, TheConverterListensOnceOnLoopbackWithoutARequestLog) {
  ServerSettings defaults;
  Settings_setDefaults(defaults);
  EXPECT_TRUE(defaults.listenPorts.empty());
  EXPECT_EQ(defaults.requestLog, 1);

  ServerSettings s;
  Settings_setConverterDefaults(s);
  ASSERT_EQ(s.listenPorts.size(), 1u);
  EXPECT_EQ(s.listenPorts[0].port, kServerPort);
  EXPECT_EQ(s.listenPorts[0].address, kServerAddress);
  EXPECT_EQ(s.requestLog, 0);
  EXPECT_EQ(s.clientPatterns, std::vector<std::string>{"*.*.*.*"});
  EXPECT_TRUE(s.urlPrefixes.empty());
  // A second start, on a port of its own: still one listen entry.
  Settings_setConverterDefaults(s, 4321);
  ASSERT_EQ(s.listenPorts.size(), 1u);
  EXPECT_EQ(s.listenPorts[0].port, 4321);
}

TEST(ServerSettings, UpstreamProxy) {
  ServerSettings s;
  Settings_setConverterDefaults(s);
  // A null host leaves no proxy, and proxyPort falls back to kDefaultProxyPort even though 3128 is
  // passed.
  Settings_setUpstreamProxy(s, nullptr, 3128);
  EXPECT_FALSE(s.proxyHost.has_value());
  EXPECT_EQ(s.proxyPort, kDefaultProxyPort);
  Settings_setUpstreamProxy(s, "proxy.lan", 3128);
  EXPECT_EQ(s.proxyHost, "proxy.lan");
  EXPECT_EQ(s.proxyPort, 3128);
}

}  // namespace
