#pragma once
// libcurl's global set-up, once per test binary before any test starts a
// thread, as the program's main does it. Include it from one source file of
// each test binary that fetches.
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace quon::testing {

class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override { curl_global_cleanup(); }
};

inline ::testing::Environment* const kCurlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace quon::testing
