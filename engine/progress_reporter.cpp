#include "engine/progress_reporter.h"

#include <algorithm>

void CProgressReporter::Begin(std::string fileName, uint64_t fullSize) {
  fileName_ = std::move(fileName);
  fullSize_ = fullSize;
  percent_ = 0;
  rateMeter_.Reset();
  pausedAtLastTick_ = false;
}

void CProgressReporter::Reset() {
  Begin(std::string(), 0);
  shownReason_.clear();
}

void CProgressReporter::ProgressTick(uint32_t periodSeconds, const std::vector<CWorkSharer::PieceCount>& counts,
                                     bool paused, const FailureReason& failure, IGUIInterface* client,
                                     const std::function<bool()>& stopRequested) {
  // Every piece weighs the same, the extra ones shared out of running ranges too: all at 100
  // percent is the whole file counted.
  const uint32_t count = std::max<uint32_t>(1, static_cast<uint32_t>(counts.size()));
  ProgressSample sample;
  uint64_t arrived = 0;
  for (const CWorkSharer::PieceCount& piece : counts) {
    if (stopRequested()) return;
    arrived += std::max(piece.written, piece.counted);
    if (piece.counted == 0) continue;
    AddSegment(sample, piece.counted, piece.assigned);
  }

  // Through a pause, and over the first period after it, what the sockets held back arrives at once:
  // no measure of the speed. The rate then starts again from the tick after the pause.
  if (paused || pausedAtLastTick_) rateMeter_.Reset();
  pausedAtLastTick_ = paused;
  // The rate is of the bytes as they arrive: the counted ones reach the disk in batches, so a short
  // period would see a whole batch or none of it.
  const float rate = rateMeter_.Measure(arrived, CRateMeter::Clock::now(), std::chrono::seconds(periodSeconds));
  // A stalled transfer says why as soon as a job knows it.
  if (client && failure.text != shownReason_) {
    shownReason_ = failure.text;
    client->UpdateReason(failure.text);
  }
  if (percent_ >= 100) return;
  percent_ = AveragePercent(sample.percentSum, count);
  // The server has answered with the size: the window shows the figures from now on, even before
  // the first whole percent of a large file.
  if (percent_ == 0) {
    if (client) client->UpdateProgress(fullSize_, sample.total, static_cast<double>(rate));
    return;
  }
  if (client) {
    client->UpdateProgress(fullSize_, sample.total, static_cast<double>(rate));
    client->UpdatePercent(static_cast<int32_t>(percent_));
  }
  transferLog_.Write("%s-> %ld%s:  %0.2f KB/sec\r\n", fileName_.c_str(), static_cast<long>(percent_), "%",
                     static_cast<double>(rate));
}
