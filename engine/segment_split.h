#pragma once

#include <cstdint>

// More workers than this would only add connections; a larger count is taken as damage.
inline constexpr uint32_t kMaxSegmentCount = 64;

// One segment of the fresh split: bytes start..end inclusive, assigned = end - start + 1.
struct SegmentRange {
  int64_t start = 0;
  int64_t end = 0;
  uint64_t assigned = 0;
};

// Segment `index` of a file of `size` bytes cut into `count` equal segments, the last one taking
// the remainder. Needs 1 <= count <= size.
SegmentRange SplitSegment(uint64_t size, uint32_t count, uint32_t index);

// The segment count to use for a fresh download: the requested count, but never more segments than
// the file has bytes (no segment may be empty) nor more than kMaxSegmentCount, and at least 1.
uint32_t SegmentCountFor(uint64_t size, int32_t requested);
