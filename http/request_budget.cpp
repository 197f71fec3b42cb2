/*
 * Implements the request budget: a deque of send times within the last window, the time of the
 * first send, and the end of any hold, all under one mutex. RoomAt answers from them without
 * changing anything, and Record appends a send time. Acquire waits with WaitForRoom, then
 * re-checks and records under the lock, so that only one of several waiting threads takes a freed
 * slot.
 */
#include "http/request_budget.h"

#include <algorithm>
#include <thread>

CRequestBudget::CRequestBudget()
    : CRequestBudget(
          [] {
            return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch());
          },
          [](Ms ms) { std::this_thread::sleep_for(ms); }) {}

CRequestBudget::Ms CRequestBudget::RoomAt(Ms now) const {
  std::lock_guard lock(m_);
  return RoomAtLocked(now);
}

CRequestBudget::Ms CRequestBudget::RoomAtLocked(Ms now) const {
  // During a hold the search starts at its end, so the answer is never earlier than heldUntil_.
  if (now < heldUntil_) return RoomAtLocked(heldUntil_);
  // Candidates: now, and every moment a counted request leaves the window.
  auto fits = [&](Ms at) {
    // The limit depends on the candidate moment, not on now. With a first send at 0, a candidate
    // at 59 s allows 20 requests, and one at 60 s only 10.
    const uint32_t limit = !anySent_ || at < firstSent_ + kWindow ? kFirstMinuteLimit : kLaterMinuteLimit;
    const auto inWindow = std::count_if(sent_.begin(), sent_.end(), [&](Ms t) { return t > at - kWindow; });
    return static_cast<uint32_t>(inWindow) < limit;
  };
  if (fits(now)) return now;
  for (Ms t : sent_) {
    const Ms at = std::max(now, t + kWindow);
    if (fits(at)) return at;
  }
  // Fallback when no candidate fits: the moment the newest send leaves the window.
  return std::max(now, sent_.empty() ? now : sent_.back() + kWindow);
}

void CRequestBudget::Record(Ms now) {
  std::lock_guard lock(m_);
  RecordLocked(now);
}

void CRequestBudget::RecordLocked(Ms now) {
  if (!anySent_) {
    anySent_ = true;
    firstSent_ = now;
  }
  sent_.push_back(now);
  while (!sent_.empty() && sent_.front() <= now - kWindow) sent_.pop_front();
}

bool CRequestBudget::WaitForRoom(const std::function<bool()>& abort) {
  for (;;) {
    if (abort && abort()) return false;
    const Ms now = now_();
    const Ms room = RoomAt(now);
    if (room <= now) return true;
    // Sleeps at most kPollSlice, so abort is polled at that rate even when room is far off.
    sleep_(std::min(room - now, kPollSlice));
  }
}

bool CRequestBudget::Acquire(const std::function<bool()>& abort) {
  // Several threads may find the same room; the count is taken under the lock, so re-check there.
  for (;;) {
    if (!WaitForRoom(abort)) return false;
    std::lock_guard lock(m_);
    const Ms now = now_();
    // Another thread may have recorded since WaitForRoom saw room, so the wait starts over.
    if (RoomAtLocked(now) > now) continue;
    RecordLocked(now);
    return true;
  }
}

void CRequestBudget::HoldFor(Ms wait) {
  // A negative wait counts as none and a long one is cut to kLongestHold; the clock is read before
  // the lock is taken.
  const Ms until = now_() + std::clamp(wait, Ms{0}, kLongestHold);
  std::lock_guard lock(m_);
  heldUntil_ = std::max(heldUntil_, until);
}
