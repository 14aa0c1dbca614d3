// What the "Convert URL" page makes of a typed address.
#include "converter/channels/UrlAddressInput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace quon {
namespace {

TEST(UrlAddressInputTest, TypedAddresses) {
  const struct {
    const char* typed;
    const char* listed;
  } cases[] = {
      {"www.x.com/a", "http://www.x.com/a"},
      {"ab", "http://ab"},
      {"HTTP://X/", "HTTP://X/"},
      {"Https://x/", "Https://x/"},
      {"pdf://a", "pdf://a"},
      {"ftp://a", "ftp://a"},
      {"https:/x", "http://https:/x"},  // not one of the five schemes
      {"file:///home/u/a b.html", "file:///home/u/a%20b.html"},
      {"file:///home/u/%20~x.htm", "file:///home/u/%2520%7Ex.htm"},  // a path, taken as it is
      {"FILE:///home/u/x", "FILE:///home/u/x"},
      {"FILE:///home/u/a b", "FILE:///home/u/a%20b"},
      {"  http://a/b c ", "http://a/b%20c"},
      {"\thttp://a/\x01x\x7f\n", "http://a/%01x%7F"},
      {"http://a/\xC3\xA9", "http://a/\xC3\xA9"},  // other bytes stay for the server to escape
  };
  for (const auto& c : cases) {
    const auto listed = NormalizeTypedAddress(c.typed);
    ASSERT_TRUE(listed) << c.typed;
    EXPECT_EQ(*listed, c.listed) << c.typed;
  }
  for (const char* empty : {"", "   ", "\t\r\n"}) EXPECT_FALSE(NormalizeTypedAddress(empty)) << "[" << empty << "]";
}

TEST(UrlAddressInputTest, RelativeLocalPathsStartAtTheCurrentFolder) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(*NormalizeTypedAddress("file://page.html"), LocalPathToFileUrl(here + "/page.html"));
  EXPECT_EQ(LocalPathToFileUrl("/a/b@c_d-e+f*.g"), "file:///a/b@c_d-e+f*.g");
  EXPECT_EQ(LocalPathToFileUrl("/a?b#c"), "file:///a%3Fb%23c");
}

}  // namespace
}  // namespace quon
