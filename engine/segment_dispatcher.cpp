/*
 * Hands out work messages round-robin over the pool's jobs, caching the current job under m_; an
 * index past segmentCount wraps to 0, and a missing job gives false.
 */
#include "engine/segment_dispatcher.h"

#include "engine/download_context.h"

bool CSegmentDispatcher::Dispatch(const std::string& text, uint32_t segmentCount) {
  std::lock_guard lock(m_);
  // The index moves on only after a message was given, so the first call after Reset goes to
  // segment 0.
  if (messagesGiven_ > 0) {
    ++segmentIndex_;
    messagesGiven_ = 0;
    current_.reset();
  }
  if (segmentIndex_ >= segmentCount) {
    segmentIndex_ = 0;
    messagesGiven_ = 0;
  }
  if (!current_) current_ = std::dynamic_pointer_cast<CDownloadContext>(pool_->JobAt(segmentIndex_));
  if (!current_) return false;
  current_->queue.Push(text);
  ++messagesGiven_;
  return true;
}

bool CSegmentDispatcher::Run(const std::string& text, uint32_t segmentCount,
                             const std::function<bool()>& abort) {
  for (uint32_t i = 0; i < segmentCount; ++i) Dispatch(text, segmentCount);
  pool_->SignalStartEvents();
  if (!pool_->HasThreads()) return true;
  return pool_->WaitAllDone(abort);
}

void CSegmentDispatcher::Reset() {
  std::lock_guard lock(m_);
  messagesGiven_ = 0;
  segmentIndex_ = 0;
  current_.reset();
}
