/*
 * Turns the download jobs' byte counts into a progress report on each tick. It sums the bytes over
 * the parts counted in g_NoOfParts, derives a rate and an averaged percent, and hands both to the
 * client and the transfer log.
 */
#include "engine/download_controller.h"

#include "engine/engine_globals.h"
#include "engine/progress_meter.h"

bool CDownloadController::Dispatch(const std::string& text) {
  return dispatcher_->Dispatch(text, g_NoOfParts.load());
}

void CDownloadController::ProgressTick(uint32_t periodSeconds) {
  const uint32_t count = g_NoOfParts.load();
  ProgressSample sample;
  for (uint32_t i = 0; i < count; ++i) {
    // A stop in mid-loop returns before any report, so a partial sum is never shown.
    if (StopRequested()) return;
    std::shared_ptr<CDownloadContext> job = JobAt(i);
    if (!job) continue;
    const uint64_t downloaded = job->BytesDownloaded();
    // A job with no bytes yet adds no segment to the sample.
    if (downloaded == 0) continue;
    AddSegment(sample, downloaded, job->assignedSize);
  }

  const float rate = MeasureRate(sample.total, lastTotal_, periodSeconds);
  // Once the percent has reached 100 it is never recomputed or reported again, though the rate
  // above is still measured.
  if (percent_ >= 100) return;
  percent_ = AveragePercent(sample.percentSum, count);
  // A zero average reports nothing, to the client or to the log.
  if (percent_ == 0) return;
  if (client) {
    client->UpdateProgress(fullSize_, sample.total, static_cast<double>(rate));
    client->UpdatePercent(static_cast<int32_t>(percent_));
  }
  transferLog_.Write("%s-> %ld%s:  %0.2f KB/sec\r\n", fileName_.c_str(), static_cast<long>(percent_), "%",
                     static_cast<double>(rate));
}
