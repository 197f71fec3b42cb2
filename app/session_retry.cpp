#include "app/session_retry.h"

CSessionRetry::Ms CSessionRetry::SessionEnded(Ms now, bool movedBytes, std::optional<Ms> retryAfter,
                                              FailureReason failure) {
  std::lock_guard lock(m_);
  const bool asksForRoom = failure.roomBytes > 0;
  failure_ = std::move(failure);
  return backoff_.SessionEnded(now, movedBytes, retryAfter, asksForRoom ? std::optional<Ms>(kLongestRoomWait) : std::nullopt);
}

CSessionRetry::Ms CSessionRetry::ProbeFailed(Ms now, bool offline) {
  std::lock_guard lock(m_);
  return backoff_.ProbeFailed(now, offline);
}

void CSessionRetry::ServerAnswered() {
  std::lock_guard lock(m_);
  backoff_.ServerAnswered();
}

CSessionRetry::Ms CSessionRetry::NextSessionAt() const {
  std::lock_guard lock(m_);
  return backoff_.NextSessionAt();
}

std::string CSessionRetry::WaitText() const {
  std::lock_guard lock(m_);
  return failure_.text;
}

FailureReason CSessionRetry::LastFailure() const {
  std::lock_guard lock(m_);
  return failure_;
}
