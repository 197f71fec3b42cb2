#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/zef_thread_pool.h"

class CDownloadContext;

// The dispatch side of a download: gives every job of the pool its work message in segment order,
// wakes all workers at once and waits until each reports done. Shared with the dispatch thread, so
// the thread never needs the controller.
class CSegmentDispatcher {
 public:
  explicit CSegmentDispatcher(std::shared_ptr<CZefThreadPool> pool) : pool_(std::move(pool)) {}

  // Gives one message carrying `text` to the next job in turn; false when there is no job there.
  bool Dispatch(const std::string& text, uint32_t segmentCount);
  // One round: a message for each of `segmentCount` segments, start events, then the wait for
  // every done event. The wait ends early (false) once abort() is true.
  bool Run(const std::string& text, uint32_t segmentCount, const std::function<bool()>& abort);
  // Back to segment 0 with nothing given.
  void Reset();

 private:
  const std::shared_ptr<CZefThreadPool> pool_;
  std::mutex m_;
  uint32_t messagesGiven_ = 0;                 // guarded by m_
  uint32_t segmentIndex_ = 0;                  // guarded by m_
  std::shared_ptr<CDownloadContext> current_;  // guarded by m_
};
