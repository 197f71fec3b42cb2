/*
 * Wraps a CRetryBackoff behind one mutex and adds two things beside it: the last session's
 * FailureReason, and the time a wait was drawn while this machine had no network. SessionEnded and
 * ProbeFailed record both and then ask the back-off for the wait. The readers return copies taken
 * under the lock.
 */
#include "app/session_retry.h"

CSessionRetry::Ms CSessionRetry::SessionEnded(Ms now, bool movedBytes, std::optional<Ms> retryAfter,
                                              FailureReason failure, bool offline) {
  std::lock_guard lock(m_);
  // Read before `failure` is moved into failure_. A positive roomBytes hands kLongestRoomWait
  // (60000 ms) to the back-off; any other value hands none.
  const bool asksForRoom = failure.roomBytes > 0;
  failure_ = std::move(failure);
  // Marked offline only without a Retry-After. Offline with a 30 s Retry-After stores nullopt,
  // because the server's wait does not end when the network returns.
  offlineWaitSince_ = offline && !retryAfter ? std::optional<Ms>(now) : std::nullopt;
  return backoff_.SessionEnded(now, movedBytes, retryAfter, asksForRoom ? std::optional<Ms>(kLongestRoomWait) : std::nullopt);
}

CSessionRetry::Ms CSessionRetry::ProbeFailed(Ms now, bool offline) {
  std::lock_guard lock(m_);
  // A failed probe while online clears an earlier offline mark.
  offlineWaitSince_ = offline ? std::optional<Ms>(now) : std::nullopt;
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

std::optional<CSessionRetry::Ms> CSessionRetry::OfflineWaitSince() const {
  std::lock_guard lock(m_);
  return offlineWaitSince_;
}

std::string CSessionRetry::WaitText() const {
  std::lock_guard lock(m_);
  return failure_.text;
}

FailureReason CSessionRetry::LastFailure() const {
  std::lock_guard lock(m_);
  return failure_;
}
