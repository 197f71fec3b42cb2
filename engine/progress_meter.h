#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// What one progress tick adds up over the segments.
struct ProgressSample {
  uint64_t total = 0;       // bytes of all segments in their part files
  uint32_t percentSum = 0;  // sum of the whole per-segment percentages
};

// Adds one segment's counter: its bytes, and its whole percentage when its size is known.
void AddSegment(ProgressSample& sample, uint64_t downloaded, uint64_t assigned);

// The transfer rate from one progress tick to the next, over the real time between them on a
// monotonic clock: a tick that comes late (the process was stopped, the machine was busy) must not
// divide its bytes by the period it was meant to take.
class CRateMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // Kilobytes per second since the previous tick; 0 on the first tick (nothing to measure from) and
  // when the total went down. `period` is how long the tick was meant to take.
  float Measure(uint64_t total, Clock::time_point now, Clock::duration period);
  // Forgets the previous tick: the next one measures nothing.
  void Reset();

 private:
  struct Mark {
    uint64_t total = 0;
    Clock::time_point at;
  };
  std::optional<Mark> from_;
  // The last tick came much later than meant, so the process was held: the bytes the network
  // carried meanwhile still wait in the sockets and are counted over the next period. That next
  // tick measures from before the hold, so the backlog is spread over the time it took to come.
  bool spanningHold_ = false;
};

// The whole percent of the download: every segment weighs the same.
uint32_t AveragePercent(uint32_t percentSum, uint32_t segmentCount);
