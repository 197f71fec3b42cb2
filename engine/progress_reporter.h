#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_interfaces.h"
#include "engine/progress_meter.h"
#include "engine/work_sharer.h"
#include "http/failure_reason.h"
#include "support/download_log.h"

// The progress of one attempt as the window and the transfer log see it: the whole percent, the
// rate of the bytes as they arrive, and the reason the transfer is stalled. Download's thread only.
class CProgressReporter {
 public:
  explicit CProgressReporter(CDownloadLog& transferLog) : transferLog_(transferLog) {}

  // A new plan of `fileName`, `fullSize` bytes: the percent and the rate start again.
  void Begin(std::string fileName, uint64_t fullSize);
  // One progress update, meant to come `periodSeconds` after the last one: `counts` of every piece,
  // whether the workers are `paused`, and the transfer's `failure` so far. Nothing happens once
  // `stopRequested` says so.
  void ProgressTick(uint32_t periodSeconds, const std::vector<CWorkSharer::PieceCount>& counts, bool paused,
                    const FailureReason& failure, IGUIInterface* client, const std::function<bool()>& stopRequested);
  uint32_t Percent() const { return percent_; }
  // The file was complete before any transfer (an earlier run put it in place).
  void Completed() { percent_ = 100; }
  void Reset();

 private:
  CDownloadLog& transferLog_;
  std::string fileName_;
  uint64_t fullSize_ = 0;
  uint32_t percent_ = 0;
  CRateMeter rateMeter_;
  bool pausedAtLastTick_ = false;
  std::string shownReason_;  // the reason the client was last given
};
