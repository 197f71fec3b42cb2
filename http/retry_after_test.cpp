/*
 * Checks each accepted Retry-After form against a fixed now. Dates in the past must give zero, and
 * signed, unparsable or empty text must give none.
 */
#include "http/retry_after.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(RetryAfter, SecondsAndTheThreeDateFormsFromNow) {
  // 1994-11-06 08:49:37 UTC
  const auto now = std::chrono::system_clock::time_point(784111777s);
  struct Case {
    const char* text;
    std::optional<std::chrono::seconds> wait;
  };
  const Case cases[] = {
      {"120", 120s},
      {" 0 ", 0s},
      {"Sun, 06 Nov 1994 08:51:37 GMT", 120s},
      {"Sunday, 06-Nov-94 09:49:37 GMT", 3600s},
      {"Sun Nov  6 08:50:37 1994", 60s},
      {"Sat, 05 Nov 1994 08:49:37 GMT", 0s},  // already past
      {"-5", std::nullopt},
      {"soon", std::nullopt},
      {"Sun, 06 Foo 1994 08:51:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  // The text is streamed with a failure, so a broken case names itself.
  for (const Case& c : cases) EXPECT_EQ(ParseRetryAfter(c.text, now), c.wait) << c.text;
}

}  // namespace
