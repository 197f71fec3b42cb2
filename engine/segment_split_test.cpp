/*
 * Table-driven checks of the split arithmetic. SplitSegment is tested against known ranges,
 * including sizes past 32 bits. SegmentCountFor is tested for clamping, with a sweep showing small
 * files split into non-empty segments that sum to the size. FileOrderPieceCount and FileOrderPiece
 * must tile whole files on 64 KiB boundaries.
 */
#include "engine/segment_split.h"

#include <gtest/gtest.h>

namespace {

TEST(SegmentSplit, CutsEqualSegmentsAndTheLastTakesTheRemainder) {
  struct Case {
    uint64_t size;
    uint32_t count, index;
    int64_t start, end;
    uint64_t assigned;
  } cases[] = {
      {10, 4, 0, 0, 1, 2},   {10, 4, 1, 2, 3, 2},   {10, 4, 2, 4, 5, 2},   {10, 4, 3, 6, 9, 4},
      {7, 1, 0, 0, 6, 7},    {5, 4, 3, 3, 4, 2},    {3, 3, 2, 2, 2, 1},    {1, 1, 0, 0, 0, 1},
      {0x7FFFFFFF, 4, 3, 0x5FFFFFFD, 0x7FFFFFFE, 0x20000002},
      {4294967296, 4, 2, 2147483648, 3221225471, 1073741824},
      {5368709127, 4, 3, 4026531843, 5368709126, 1342177284},
      {5368709127, 1, 0, 0, 5368709126, 5368709127},
  };
  // For the 5368709127 / 4 row, q = 1342177281, so the last segment starts at 3q = 4026531843 and
  // takes 1342177284 bytes.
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
  EXPECT_EQ(SegmentCountFor(5368709120, 4), 4u);
  // A size truncated to 32 bits would read 3 here and cut the count to 3.
  EXPECT_EQ(SegmentCountFor(4294967299, 64), 64u);
  // For every small size, the counted segments must each hold at least one byte and add up to the
  // size.
  for (uint32_t size = 1; size < 12; ++size) {
    const uint32_t n = SegmentCountFor(size, 4);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      SegmentRange r = SplitSegment(size, n, i);
      EXPECT_GE(r.assigned, 1u);
      EXPECT_EQ(r.end - r.start + 1, static_cast<int64_t>(r.assigned));
      sum += r.assigned;
    }
    EXPECT_EQ(sum, size);
  }
}

TEST(SegmentSplit, FileOrderPiecesTileTheFileOnTheAlignmentWhenTheFileIsLargeEnough) {
  constexpr uint64_t kMiB = 1 << 20;
  constexpr int64_t kAlignment = 64 * 1024;
  struct Case {
    uint64_t size;
    uint32_t count, pieces;
  } cases[] = {
      {512 * kMiB, 4, 16},     {64 * kMiB, 4, 8},      {40 * kMiB, 4, 5},         {40 * kMiB - 1, 4, 4},
      {1000 * kMiB, 1, 1},     {8 * kMiB, 2, 2},       {17 * kMiB, 2, 2},         {24 * kMiB, 2, 3},
      {5368709127, 4, 16},     {5368709127, 64, 256},  {64 * kMiB + 12345, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.count << " segments");
    const uint32_t pieces = FileOrderPieceCount(c.size, c.count);
    EXPECT_EQ(pieces, c.pieces);
    // A file too small for more pieces uses the plain split, so there is no tiling to check.
    if (pieces == c.count) continue;
    int64_t next = 0;
    for (uint32_t i = 0; i < pieces; ++i) {
      const SegmentRange r = FileOrderPiece(c.size, pieces, i, kAlignment);
      EXPECT_EQ(r.start, next) << i;
      EXPECT_EQ(r.start % kAlignment, 0) << i;
      // Each start moves down by less than kAlignment, so a piece can fall short of an even share
      // by less than one alignment.
      EXPECT_GE(r.assigned, c.size / pieces - static_cast<uint64_t>(kAlignment)) << i;
      EXPECT_EQ(r.end - r.start + 1, static_cast<int64_t>(r.assigned)) << i;
      next = r.end + 1;
    }
    // The last piece ends at size - 1, so the pieces cover every byte.
    EXPECT_EQ(next, static_cast<int64_t>(c.size));
  }
}

}  // namespace
