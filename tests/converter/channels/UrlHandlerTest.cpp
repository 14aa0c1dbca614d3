// The "Convert URL" page's part of the command line and of file routing.
#include "converter/channels/URLHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/CommandLineTokenizer.h"

using quon::CURLHandler;
using quon::IUrlHandlerPage;
using quon::process::CCommandLineTokenizer;

namespace {

// Records what the handler does to a page: the handler it was attached with, and every address it
// asked the page to show, in order.
struct Field : IUrlHandlerPage {
  CURLHandler* handler = nullptr;
  std::vector<std::string> shown;
  void SetUrlHandler(CURLHandler* h) override { handler = h; }
  void ShowAddressFromHandler(const std::string& address) override { shown.push_back(address); }
};

TEST(UrlHandlerTest, AddressAndUserOptions) {
  const struct {
    std::vector<std::string> arguments;
    std::string address;
    std::uint32_t user;
  } cases[] = {
      {{"-c", "-a", "http://h/x.html"}, "http://h/x.html", 0},
      {{"-address", "a b", "-u", "42"}, "a b", 42},           // any option starting with a lower-case a or u
      {{"-u", "0x10"}, "", 16},                              // read as "%i"
      {{"-u", "010"}, "", 8},
      {{"-u", "3000000000"}, "", 3000000000u},              // ids above 2^31 stay themselves
      {{"-u", "abc"}, "", 0},
      {{"-A", "http://h/", "-U", "5"}, "", 0},               // capitals do nothing
      {{"photo.png", "-a"}, "", 0},                          // no token after the option
      {{"-a", "-c"}, "c", 0},                                // the next token, whatever it is
      {{"-a", "http://1/", "-a", "http://2/"}, "http://2/", 0},
  };
  // Each case's arguments go through the tokenizer into a fresh handler, and then Address and
  // UserId are compared. The last -a wins. An -a with nothing after it leaves the address empty.
  // Values after -u are read with base prefixes, so 0x10 is 16 and 010 is 8.
  for (const auto& c : cases) {
    CCommandLineTokenizer tokenizer(c.arguments);
    CURLHandler handler(tokenizer);
    EXPECT_EQ(handler.Address(), c.address) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(handler.UserId(), c.user) << ::testing::PrintToString(c.arguments);
  }
}

TEST(UrlHandlerTest, PagesOfTheWebAreTakenAsFileAddresses) {
  const struct {
    const char* extension;
    int result;
  } cases[] = {{".html", 0}, {".htm", 0}, {".HTM", 0}, {".Html", 0}, {".ht", 0}, {".h", 0},
               {".txt", 5},  {".xhtml", 5}, {"", 5}, {".", 5}};
  // The extensions .html, .htm, .ht and .h are taken in any case and return 0. Every other
  // extension, including none and a bare dot, returns 5 and shows the page nothing.
  for (const auto& c : cases) {
    CCommandLineTokenizer none(std::vector<std::string>{});
    CURLHandler handler(none);
    Field field;
    EXPECT_EQ(handler.AttachToPage(&field), 0);
    EXPECT_EQ(field.handler, &handler);
    const std::string path = std::string("/home/u/my page") + c.extension;
    // With true as the first argument the call only tests: it gives the same result, but the page
    // is shown nothing.
    EXPECT_EQ(handler.TestFile(true, path, "my page", c.extension), c.result) << c.extension;
    EXPECT_TRUE(field.shown.empty()) << "a test only changes nothing";
    EXPECT_EQ(handler.TestFile(false, path, "my page", c.extension), c.result) << c.extension;
    if (c.result == 0) {
      EXPECT_EQ(field.shown, std::vector<std::string>{"file:///home/u/my page" + std::string(c.extension)});
    } else {
      EXPECT_TRUE(field.shown.empty());
    }
  }
}

}  // namespace
