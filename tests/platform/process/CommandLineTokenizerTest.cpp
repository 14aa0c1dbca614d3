/*
 * Checks that CCommandLineTokenizer gives one token per argument, spaces included: a leading '-'
 * marks an option and is stripped ("-" gives an empty option), an empty argument yields no token,
 * and Rewind starts over from the first argument.
 */
#include "platform/process/CommandLineTokenizer.h"

#include <gtest/gtest.h>

#include <string>

using quon::process::CCommandLineTokenizer;

namespace {

TEST(CommandLineTokenizer, EachArgumentIsOneToken) {
  CCommandLineTokenizer t({"/home/u/My Pictures/a.bmp", "", "-c", "-", "-ab", "http://x/y z"});
  std::string token;
  bool option = false;
  ASSERT_TRUE(t.NextToken(token, option));
  EXPECT_EQ(token, "/home/u/My Pictures/a.bmp");
  EXPECT_FALSE(option);  // a '/' starts a path
  ASSERT_TRUE(t.NextToken(token, option));
  EXPECT_EQ(token, "c");
  EXPECT_TRUE(option);
  ASSERT_TRUE(t.NextToken(token, option));
  EXPECT_EQ(token, "");
  EXPECT_TRUE(option);
  ASSERT_TRUE(t.NextToken(token, option));
  EXPECT_EQ(token, "ab");
  ASSERT_TRUE(t.NextToken(token, option));
  EXPECT_EQ(token, "http://x/y z");
  EXPECT_FALSE(option);
  EXPECT_FALSE(t.NextToken(token, option));
  // Once the arguments run out, every further call keeps returning false.
  EXPECT_FALSE(t.NextToken(token, option));
  t.Rewind();
  ASSERT_TRUE(t.NextToken(token, option));
  EXPECT_EQ(token, "/home/u/My Pictures/a.bmp");
}

}  // namespace
