#pragma once

#include <cstdint>

// What one progress tick adds up over the segments.
struct ProgressSample {
  uint64_t total = 0;       // bytes of all segments in their part files
  uint32_t percentSum = 0;  // sum of the whole per-segment percentages
};

// Adds one segment's counter: its bytes, and its whole percentage when its size is known.
void AddSegment(ProgressSample& sample, uint64_t downloaded, uint64_t assigned);

// Kilobytes per second over the nominal period since the previous tick; 0 on the first tick (no
// previous total) and when the total went down. Updates `lastTotal`.
float MeasureRate(uint64_t total, uint64_t& lastTotal, uint32_t periodSeconds);

// The whole percent of the download: every segment weighs the same.
uint32_t AveragePercent(uint32_t percentSum, uint32_t segmentCount);
