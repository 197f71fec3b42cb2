#include "engine/segment_split.h"

#include <gtest/gtest.h>

#include "engine/progress_meter.h"

namespace {

TEST(SegmentSplit, CutsEqualSegmentsAndTheLastTakesTheRemainder) {
  struct Case {
    uint32_t size, count, index;
    int32_t start, end;
    uint32_t assigned;
  } cases[] = {
      {10, 4, 0, 0, 1, 2},   {10, 4, 1, 2, 3, 2},   {10, 4, 2, 4, 5, 2},   {10, 4, 3, 6, 9, 4},
      {7, 1, 0, 0, 6, 7},    {5, 4, 3, 3, 4, 2},    {3, 3, 2, 2, 2, 1},    {1, 1, 0, 0, 0, 1},
      {0x7FFFFFFF, 4, 3, 0x5FFFFFFD, 0x7FFFFFFE, 0x20000002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.count << "#" << c.index);
    SegmentRange r = SplitSegment(c.size, c.count, c.index);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.assigned, c.assigned);
  }
}

TEST(SegmentSplit, NoSegmentIsEverEmpty) {
  EXPECT_EQ(SegmentCountFor(1000, 4), 4u);
  EXPECT_EQ(SegmentCountFor(5, 4), 4u);
  EXPECT_EQ(SegmentCountFor(3, 4), 3u);
  EXPECT_EQ(SegmentCountFor(1, 4), 1u);
  EXPECT_EQ(SegmentCountFor(1000, 0), 1u);
  EXPECT_EQ(SegmentCountFor(1000, -3), 1u);
  for (uint32_t size = 1; size < 12; ++size) {
    const uint32_t n = SegmentCountFor(size, 4);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      SegmentRange r = SplitSegment(size, n, i);
      EXPECT_GE(r.assigned, 1u);
      EXPECT_EQ(r.end - r.start + 1, static_cast<int32_t>(r.assigned));
      sum += r.assigned;
    }
    EXPECT_EQ(sum, size);
  }
}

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
}

TEST(ProgressMeter, RateIsOverTheNominalPeriodAndZeroOnTheFirstTick) {
  uint32_t last = 0;
  EXPECT_EQ(MeasureRate(4096, last, 1), 0.0f);
  EXPECT_EQ(last, 4096u);
  EXPECT_FLOAT_EQ(MeasureRate(4096 + 3 * 10240, last, 3), 10.0f);
  EXPECT_EQ(last, 4096u + 3 * 10240);
  EXPECT_EQ(MeasureRate(100, last, 3), 0.0f);  // a total that went down gives no huge rate
  EXPECT_EQ(last, 100u);
}

}  // namespace
