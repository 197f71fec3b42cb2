/*
 * Checks counting and cutting of ASCII and two-byte UTF-8 text, including capacities 0 and 1 that
 * leave room for nothing but the terminator.
 */
#include "support/text_limits.h"

#include <gtest/gtest.h>

TEST(TextLimits, CountsAndCutsAtCharacterBoundaries) {
  EXPECT_EQ(CharCount("abc"), 3u);
  EXPECT_EQ(CharCount("\xC3\xA9t\xC3\xA9"), 3u);  // "été"
  EXPECT_EQ(CopyBounded("abcdef", 4), "abc");
  EXPECT_EQ(CopyBounded("\xC3\xA9t\xC3\xA9", 3), "\xC3\xA9t");
  EXPECT_EQ(CopyBounded("ab", 10), "ab");
  EXPECT_EQ(CopyBounded("ab", 0), "");
  EXPECT_EQ(CopyBounded("ab", 1), "");
  EXPECT_TRUE(FitsCapacity("abc", 4));
  EXPECT_FALSE(FitsCapacity("abcd", 4));
}
