#include "engine/segment_split.h"

SegmentRange SplitSegment(uint64_t size, uint32_t count, uint32_t index) {
  const uint64_t q = size / count;
  SegmentRange range;
  range.start = static_cast<int64_t>(q * index);
  if (index + 1 < count) {
    range.end = static_cast<int64_t>(q * (index + 1) - 1);
    range.assigned = q;
  } else {
    range.end = static_cast<int64_t>(size - 1);
    range.assigned = size - q * (count - 1);
  }
  return range;
}

uint32_t SegmentCountFor(uint64_t size, int32_t requested) {
  uint32_t count = requested < 1 ? 1 : static_cast<uint32_t>(requested);
  if (count > kMaxSegmentCount) count = kMaxSegmentCount;
  if (count > size) count = static_cast<uint32_t>(size);
  return count < 1 ? 1 : count;
}
