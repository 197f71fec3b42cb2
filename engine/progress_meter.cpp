#include "engine/progress_meter.h"

void AddSegment(ProgressSample& sample, uint64_t downloaded, uint64_t assigned) {
  sample.total += downloaded;
  if (assigned != 0)
    sample.percentSum += static_cast<uint32_t>(static_cast<double>(downloaded) / static_cast<double>(assigned) * 100.0);
}

float MeasureRate(uint64_t total, uint64_t& lastTotal, uint32_t periodSeconds) {
  float rate = 0.0f;
  if (lastTotal == 0) {
    lastTotal = total;
    return rate;
  }
  if (total >= lastTotal && periodSeconds > 0)
    rate = static_cast<float>(static_cast<double>(total - lastTotal) / (periodSeconds * 1024.0));
  lastTotal = total;
  return rate;
}

uint32_t AveragePercent(uint32_t percentSum, uint32_t segmentCount) {
  return segmentCount == 0 ? 0 : percentSum / segmentCount;
}
