/*
 * Builds a progress tick's byte total and percentage sum from its segments, averages the
 * percentages, and turns successive totals into a KB/s rate over the real time between ticks.
 */
#include "engine/progress_meter.h"

namespace {

// A tick this many times later than its period means the process did not run for a while.
constexpr int kHeldFactor = 2;

}  // namespace

void AddSegment(ProgressSample& sample, uint64_t downloaded, uint64_t assigned) {
  sample.total += downloaded;
  if (assigned != 0)
    sample.percentSum += static_cast<uint32_t>(static_cast<double>(downloaded) / static_cast<double>(assigned) * 100.0);
}

float CRateMeter::Measure(uint64_t total, Clock::time_point now, Clock::duration period) {
  if (!from_ || total < from_->total || now <= from_->at) {
    from_ = Mark{total, now};
    spanningHold_ = false;
    return 0.0f;
  }
  const Clock::duration elapsed = now - from_->at;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const float rate = static_cast<float>(static_cast<double>(total - from_->total) / (seconds * 1024.0));
  // A tick more than twice the period late (30 s against 3 s) keeps the old mark, so the next
  // tick, carrying the backlog, divides by the whole span: 330 KB over 33 s gives 10.
  if (!spanningHold_ && elapsed > kHeldFactor * period) {
    spanningHold_ = true;
  } else {
    from_ = Mark{total, now};
    spanningHold_ = false;
  }
  return rate;
}

void CRateMeter::Reset() {
  from_.reset();
  spanningHold_ = false;
}

uint32_t AveragePercent(uint32_t percentSum, uint32_t segmentCount) {
  return segmentCount == 0 ? 0 : percentSum / segmentCount;
}
