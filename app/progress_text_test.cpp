/*
 * Pins the exact texts and estimates of the progress helpers, including sizes past 32 bits, rates
 * that allow no estimate, and the single-precision rounding of the rate line.
 */
#include "app/progress_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t MB = 1048576;

TEST(ProgressText, StatisticsLine) {
  struct Case { uint64_t downloaded, total; const char* text; };
  // Megabytes show with two decimals. Half a MiB plus one byte shows as 0.50, and 4294967295
  // bytes, one short of 4096 MiB, rounds up to 4096.00.
  for (const Case& c : {Case{5 * MB, 10 * MB, "5.00 MB of 10.00 MB downloaded"},
                        Case{0, 0, "0.00 MB of 0.00 MB downloaded"},
                        Case{MB / 2 + 1, 3 * MB, "0.50 MB of 3.00 MB downloaded"},
                        Case{4294967295u, 4294967295u, "4096.00 MB of 4096.00 MB downloaded"},
                        Case{5120 * uint64_t{MB}, 6144 * uint64_t{MB}, "5120.00 MB of 6144.00 MB downloaded"},
                        Case{4294967296u + MB / 2 + 1, 5368709120u, "4096.50 MB of 5120.00 MB downloaded"}}) {
    EXPECT_EQ(StatisticsText(c.downloaded, c.total), c.text);
  }
}

TEST(ProgressText, RateLineRoundsThroughSinglePrecision) {
  EXPECT_EQ(RateText(123.456), "123.46 KB/Sec");
  EXPECT_EQ(RateText(0.0), "0.00 KB/Sec");
  // 16777217 is 2^24 + 1, which a float cannot hold, so the cast in RateText lands on 16777216.
  EXPECT_EQ(RateText(16777217.0), "16777216.00 KB/Sec");  // the single-precision value shows
}

TEST(ProgressText, SecondsLeft) {
  struct Case { uint64_t remembered, downloaded; double rate; std::optional<uint64_t> seconds; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rate is truncated to whole kilobytes per second, and the bytes left are shifted down to
  // whole kilobytes. For example, 10 MB minus (5 MB + 1023) is 5241857 bytes, which is 5119 KB
  // with one byte over, so a rate of 1 gives 5119 seconds.
  for (const Case& c : {
           Case{10 * MB, 5 * MB, 100.9, 51},     // 5120 KB / 100
           Case{100 * MB, 0, 50.0, 2048},
           Case{10 * MB, 5 * MB + 1023, 1.0, 5119},  // whole kilobytes, rounded down
           Case{10 * MB, 5 * MB, 0.0, std::nullopt},
           Case{10 * MB, 5 * MB, -3.0, std::nullopt},
           Case{10 * MB, 5 * MB, nan, std::nullopt},
           Case{10 * MB, 5 * MB, 0.99, std::nullopt},  // no whole kilobyte per second
           Case{0, 5 * MB, 100.0, std::nullopt},       // no total remembered yet
           Case{10 * MB, 12 * MB, 100.0, 0},           // more than the remembered total
           Case{10 * MB, 0, 1e12, 0},                  // a rate past 32 bits
           Case{6144 * uint64_t{MB}, 1024 * uint64_t{MB}, 1024.0, 5120},  // 5 GiB at 1 MB/s
           Case{5368709120u, 4294967296u, 1.0, 1048576},
           Case{uint64_t{8} << 40, 0, 1.0, uint64_t{8} << 30},  // 8 TiB at 1 KB/s: past 32 bits of seconds
           Case{5368709120u, 0, 1e30, 0},
       }) {
    EXPECT_EQ(SecondsLeft(c.remembered, c.downloaded, c.rate), c.seconds)
        << c.remembered << " " << c.downloaded << " " << c.rate;
  }
}

TEST(ProgressText, TimeLeftLine) {
  EXPECT_EQ(TimeLeftText(51), "0 min. and 51 sec. left");
  EXPECT_EQ(TimeLeftText(2048), "34 min. and 8 sec. left");
  EXPECT_EQ(TimeLeftText(0), "0 min. and 0 sec. left");
  // 4194303 seconds split as 69905 * 60 + 3, and the next line's 8589934592 splits as 143165576 *
  // 60 + 32.
  EXPECT_EQ(TimeLeftText(4194303), "69905 min. and 3 sec. left");
  EXPECT_EQ(TimeLeftText(8589934592u), "143165576 min. and 32 sec. left");
}

TEST(ProgressText, TrayTip) {
  EXPECT_EQ(TrayTipText(42), "Quorvel Downloading...42%");
  EXPECT_EQ(TrayTipText(0), "Quorvel Downloading...0%");
  EXPECT_EQ(TrayTipText(100), "Quorvel Downloading...100%");
}

}  // namespace
