#include "http/content_length.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Installers above 2 and 4 GiB are common: their sizes must come through whole, and anything that
// is not a plain non-negative decimal size must still be refused.
TEST(ContentLength, PlainSizesOfAnyWidthAreUsableAndEverythingElseIsRefused) {
  struct Case {
    const char* text;
    int64_t size;
  };
  for (const Case& c : {Case{"0", 0}, Case{" 12345 ", 12345}, Case{"2147483647", 2147483647},
                        Case{"2147483648", 2147483648}, Case{"4294967295", 4294967295},
                        Case{"4294967296", 4294967296}, Case{"5368709120", 5368709120},
                        Case{"9223372036854775807", INT64_MAX}}) {
    EXPECT_EQ(ParseContentLength(c.text), c.size) << c.text;
    const std::string range = std::string("bytes 0-0/") + c.text;
    EXPECT_EQ(ParseContentRangeLength(range), c.size) << range;
  }
  for (const char* bad : {"", "  ", "9223372036854775808", "99999999999999999999", "-1", "-5368709120", "+5",
                          "12a", "0x10", "1 2", "1.5"}) {
    EXPECT_FALSE(ParseContentLength(bad)) << bad;
    const std::string range = std::string("bytes 0-0/") + bad;
    EXPECT_FALSE(ParseContentRangeLength(range)) << range;
  }
  // The range in front of the total is held to the same rule; an unknown total is no size.
  EXPECT_EQ(ParseContentRangeLength("bytes 4294967296-5368709119/5368709120"), 5368709120);
  for (const char* bad : {"bytes 0-0/*", "bytes */5368709120", "bytes -1-0/5368709120", "bytes 0-x/10",
                          "bytes 0-99999999999999999999/10", "0-0/10"})
    EXPECT_FALSE(ParseContentRangeLength(bad)) << bad;
}

}  // namespace
