// Redirects are followed by hand, each target checked by the address rules;
// the engine never goes where the client could not have asked it to.
#include <gtest/gtest.h>

#include "tests/converter/server/FetchTestSupport.h"

namespace quon {
namespace {

using testing::EngineHarness;
using testing::OutputText;
using testing::PythonOrigin;
using testing::QueryValue;

TEST(FetchRedirectTest, RefusedTargetsEndWithTheRedirectStatus) {
  PythonOrigin origin;
  EngineHarness engine;
  const std::string allowed = origin.url("/p?type=text/plain&body=arrived");
  struct Case {
    std::string location;
    int status;
  } cases[] = {
      {"https://127.0.0.1:1/x", 302},
      {"PDF://x", 302},
      {"file:/etc/hostname", 302},
      {"file:///etc/hostname", 302},
      {"HTTP://127.0.0.1:" + std::to_string(origin.port()) + "/p", 302},  // checked as written
      {"gopher://127.0.0.1/", 302},
      {allowed, 200},
      {"/p?type=text/plain&body=arrived", 200},  // relative: resolved, then checked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto r = engine.fetch(origin.url("/r?code=302&h=Location:" + QueryValue(c.location)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(OutputText(*r), c.status == 200 ? "arrived" : "");
  }
}

TEST(FetchRedirectTest, FollowsAtMostFourAndKeepsTheFinalAddressAsBase) {
  PythonOrigin origin;
  EngineHarness engine;
  auto r = engine.fetch(origin.url("/chain/0"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 302);  // the fifth answer is a redirect too
  EXPECT_EQ(r->effectiveAddress, origin.url("/chain/4"));

  for (const char* code : {"301", "303", "307", "308"}) {
    auto moved = engine.fetch(origin.url(std::string("/r?code=") + code + "&h=Location:/p%3Ftype%3Dtext/plain%26body%3Dok"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->status, 200) << code;
  }

  // "/dir" moved to "/dir/": its link "a.html" belongs below "/dir/".
  auto page = engine.fetch(origin.url("/dir"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->contentKind, ServerContentKind::kHypertext);
  EXPECT_EQ(page->effectiveAddress, origin.url("/dir/"));
  EXPECT_NE(OutputText(*page).find(origin.url("/dir/a.html")), std::string::npos);
}

TEST(FetchRedirectTest, CredentialsStayWithTheAddressTheClientAskedFor) {
  PythonOrigin first, second;
  EngineHarness engine;
  const std::string target = second.url("/p?echo=1&type=text/plain");
  auto record = engine.record(first.url("/r?code=302&h=Location:" + QueryValue(target)));
  record->serverCredentials = "Basic c2VjcmV0OnNlY3JldA==";
  record->ifModifiedSince = 1000000000;
  auto r = engine.fetch(std::move(record));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 200);
  const std::string text = OutputText(*r);
  EXPECT_EQ(text.find("Authorization"), std::string::npos);
  EXPECT_NE(text.find("ims-epoch: 1000000000"), std::string::npos);  // kept on every hop
}

}  // namespace
}  // namespace quon
