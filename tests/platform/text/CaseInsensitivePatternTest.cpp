/*
 * Checks that each letter of a glob pattern becomes a bracket of its two cases, while digits and
 * symbols stay as they are.
 */
#include "platform/text/CaseInsensitivePattern.h"

#include <gtest/gtest.h>

namespace {

TEST(Filters, PatternsMatchEitherCase) {
  EXPECT_EQ(quon::CaseInsensitivePattern("*.jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(quon::CaseInsensitivePattern("*.JPG"), "*.[jJ][pP][gG]");
  EXPECT_EQ(quon::CaseInsensitivePattern("*.mp4"), "*.[mM][pP]4");
}

}  // namespace
