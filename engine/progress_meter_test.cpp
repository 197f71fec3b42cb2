#include "engine/progress_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

TEST(ProgressMeter, EverySegmentWeighsTheSameAndPercentsTruncate) {
  ProgressSample sample;
  AddSegment(sample, 100, 100);
  AddSegment(sample, 100, 100);
  AddSegment(sample, 100, 100);
  AddSegment(sample, 199, 200);  // 99.5 % counts as 99
  EXPECT_EQ(sample.total, 499u);
  EXPECT_EQ(sample.percentSum, 399u);
  EXPECT_EQ(AveragePercent(sample.percentSum, 4), 99u);

  ProgressSample unknown;
  AddSegment(unknown, 50, 0);  // counted as bytes, not as a percentage
  EXPECT_EQ(unknown.total, 50u);
  EXPECT_EQ(unknown.percentSum, 0u);
  EXPECT_EQ(AveragePercent(7, 0), 0u);

  ProgressSample large;
  AddSegment(large, 3221225472, 4294967296);  // 3 of 4 GiB
  AddSegment(large, 5368709120, 5368709120);
  EXPECT_EQ(large.total, 8589934592u);
  EXPECT_EQ(large.percentSum, 175u);
}

// Ticks meant every 3 s, with the real time each one came at: the rate is over that real time.
TEST(ProgressMeter, RateIsOverTheRealTimeBetweenTicks) {
  using namespace std::chrono_literals;
  constexpr uint64_t KB = 1024;
  constexpr uint64_t GiB5 = 5368709120;
  struct Tick {
    std::chrono::milliseconds at;
    uint64_t total;
    float rate;
  };
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
  };
  const Case cases[] = {
      {"first tick, then on time", {{0ms, 4 * KB, 0}, {3000ms, 34 * KB, 10}, {6000ms, 64 * KB, 10}}},
      {"a late tick divides by the time it took", {{0ms, 0, 0}, {3000ms, 30 * KB, 10}, {5000ms, 40 * KB, 5}}},
      {"a total that went down gives no huge rate", {{0ms, 100 * KB, 0}, {3000ms, 10, 0}, {6000ms, 10 + 30 * KB, 10}}},
      {"past 4 GiB", {{0ms, GiB5, 0}, {3000ms, GiB5 + 30 * KB, 10}}},
      {"a tick at the same moment measures nothing", {{0ms, 0, 0}, {0ms, 30 * KB, 0}, {3000ms, 60 * KB, 10}}},
      // Held 27 s at 10 KB/s: 30 KB counted before the hold, the 270 KB the network carried
      // meanwhile arrive at once with the next period's 30 KB. Both ticks after the hold measure
      // from before it.
      {"a hold and the backlog after it",
       {{0ms, 0, 0}, {3000ms, 30 * KB, 10}, {33000ms, 60 * KB, 1}, {36000ms, 360 * KB, 10}, {39000ms, 390 * KB, 10}}},
      {"a stall after a hold reads 0",
       {{0ms, 0, 0}, {30000ms, 0, 0}, {33000ms, 0, 0}, {36000ms, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRateMeter meter;
    const CRateMeter::Clock::time_point start{};
    for (const Tick& tick : c.ticks) EXPECT_FLOAT_EQ(meter.Measure(tick.total, start + tick.at, 3s), tick.rate) << tick.at.count();
  }
  // After a reset the next tick measures nothing.
  CRateMeter meter;
  meter.Measure(0, CRateMeter::Clock::time_point{}, 3s);
  meter.Reset();
  EXPECT_EQ(meter.Measure(30 * KB, CRateMeter::Clock::time_point{} + 3s, 3s), 0.0f);
}

}  // namespace
