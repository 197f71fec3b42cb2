#include "http/content_length.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentLength, OnlyPlainSizesBelowTwoGibibytesAreUsable) {
  EXPECT_EQ(ParseContentLength("0"), 0);
  EXPECT_EQ(ParseContentLength(" 12345 "), 12345);
  EXPECT_EQ(ParseContentLength("2147483647"), 2147483647);
  for (const char* bad : {"", "  ", "2147483648", "99999999999999999999", "-1", "+5", "12a", "0x10", "1 2", "1.5"})
    EXPECT_FALSE(ParseContentLength(bad)) << bad;
}

}  // namespace
