#include "engine/progress_meter.h"

#include <gtest/gtest.h>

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

TEST(ProgressMeter, RateIsOverTheNominalPeriodAndZeroOnTheFirstTick) {
  uint64_t last = 0;
  EXPECT_EQ(MeasureRate(4096, last, 1), 0.0f);
  EXPECT_EQ(last, 4096u);
  EXPECT_FLOAT_EQ(MeasureRate(4096 + 3 * 10240, last, 3), 10.0f);
  EXPECT_EQ(last, 4096u + 3 * 10240);
  EXPECT_EQ(MeasureRate(100, last, 3), 0.0f);  // a total that went down gives no huge rate
  EXPECT_EQ(last, 100u);
  // Past 4 GiB the difference is still the bytes of the period.
  last = 5368709120;
  EXPECT_FLOAT_EQ(MeasureRate(5368709120 + 3 * 10240, last, 3), 10.0f);
  EXPECT_EQ(last, 5368709120u + 3 * 10240);
}

}  // namespace
