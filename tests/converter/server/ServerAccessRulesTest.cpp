/*
 * Checks the converter's access rules: Settings_checkURL returns an int, compared here with 0 or
 * 1, for an address, and Settings_checkClientAddress returns a bool for a client's IPv4 address.
 * Each test starts from Settings_setConverterDefaults and then changes fields of the same
 * ServerSettings (urlPrefixes, authentication, clientPatterns) to see how each outcome moves. The
 * expectations hold only after those defaults are set.
 */
#include "converter/server/ServerAccessRules.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

using namespace quon;

// Only the family and address are filled in; the port stays zero because the check looks at the
// address alone.
sockaddr_in Client(const char* dotted) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

TEST(ServerAccessRules, Addresses) {
  ServerSettings s;
  Settings_setConverterDefaults(s);
  struct Row {
    const char* address;
    int expected;
  } rows[] = {
      {"https://h/", 0}, {"HTTP://h/", 0}, {"http://h/", 1}, {"PDF://doc/page1.html", 1},
      {"ftp://host/file", 1}, {"file:///x", 1}, {"gopher://h/", 0}, {"", 0}, {"pdf://x", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(Settings_checkURL(s, r.address), r.expected) << r.address;

  // Once a prefix list is set, ftp and other hosts fall outside it and are refused, while the PDF
  // address still passes.
  s.urlPrefixes = {"http://host/"};
  EXPECT_EQ(Settings_checkURL(s, "ftp://host/file"), 0);
  EXPECT_EQ(Settings_checkURL(s, "http://host/a"), 1);
  EXPECT_EQ(Settings_checkURL(s, "http://other/a"), 0);
  EXPECT_EQ(Settings_checkURL(s, "PDF://doc"), 1);

  s.urlPrefixes.clear();
  // With authentication on and no prefixes, the file address that the defaults allowed is refused.
  s.authentication = 1;
  EXPECT_EQ(Settings_checkURL(s, "file:///x"), 0);
}

TEST(ServerAccessRules, Clients) {
  ServerSettings s;
  Settings_setConverterDefaults(s);
  EXPECT_FALSE(Settings_checkClientAddress(s, Client("192.168.0.5")));
  EXPECT_TRUE(Settings_checkClientAddress(s, Client("127.0.0.1")));
  EXPECT_FALSE(Settings_checkClientAddress(s, Client("127.0.0.2")));

  s.authentication = 1;
  EXPECT_TRUE(Settings_checkClientAddress(s, Client("192.168.0.5")));  // "*.*.*.*"
  s.clientPatterns = {"10.*.3"};
  EXPECT_TRUE(Settings_checkClientAddress(s, Client("10.7.3.9")));
  EXPECT_FALSE(Settings_checkClientAddress(s, Client("10.7.4.9")));
  s.clientPatterns = {"10.x.3.9", "11"};
  EXPECT_FALSE(Settings_checkClientAddress(s, Client("10.0.3.9")));  // a non-number matches nothing
  EXPECT_TRUE(Settings_checkClientAddress(s, Client("11.1.2.3")));
  // An empty pattern list admits nobody, loopback included.
  s.clientPatterns = {};
  EXPECT_FALSE(Settings_checkClientAddress(s, Client("127.0.0.1")));
}

}  // namespace
