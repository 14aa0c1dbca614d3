/*
 * Checks two ServerRequest rules. BaseAddress prefers effectiveAddress, the address after
 * redirects, over the requested address. AppendOutput refuses a chunk that would take output past
 * kMaxOutputBytes and keeps what was already there, but it accepts a chunk that fills output
 * exactly to the cap.
 */
#include "converter/server/ServerRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace quon;

TEST(ServerRequest, LinksResolveAgainstTheAddressAfterRedirects) {
  ServerRequest r;
  r.address = "http://h/a";
  EXPECT_EQ(r.BaseAddress(), "http://h/a");
  r.effectiveAddress = "http://h/a/";
  EXPECT_EQ(r.BaseAddress(), "http://h/a/");
}

TEST(ServerRequest, OutputIsCapped) {
  ServerRequest r;
  std::vector<std::uint8_t> big(ServerRequest::kMaxOutputBytes - 1, 1);
  EXPECT_TRUE(r.AppendOutput(big));
  const std::uint8_t two[2] = {1, 2};
  EXPECT_FALSE(r.AppendOutput(two));
  EXPECT_EQ(r.output.size(), ServerRequest::kMaxOutputBytes - 1);
  // max − 1 bytes plus one more reaches the cap exactly, and that is still accepted.
  EXPECT_TRUE(r.AppendOutput(std::span(two, 1)));
}

}  // namespace
