#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// How many requests one client may send to the product server: at most kFirstMinuteLimit in the
// minute after its first request and at most kLaterMinuteLimit in any minute after that, and none
// while the server's last Retry-After lasts. Whatever
// goes wrong on either side, our clients never flood the server. The clock and the sleep come from
// outside, so tests and simulations run it on time of their own. Thread-safe.
class CRequestBudget {
 public:
  using Ms = std::chrono::milliseconds;
  using ClockFn = std::function<Ms()>;
  using SleepFn = std::function<void(Ms)>;

  static constexpr Ms kWindow{60000};
  static constexpr uint32_t kFirstMinuteLimit = 20;
  static constexpr uint32_t kLaterMinuteLimit = 10;
  // A wait for room polls its abort predicate this often.
  static constexpr Ms kPollSlice{250};
  // The longest Retry-After obeyed: a date far ahead must not silence the client for good.
  static constexpr Ms kLongestHold{3600000};

  CRequestBudget(ClockFn now, SleepFn sleep) : now_(std::move(now)), sleep_(std::move(sleep)) {}
  // The steady clock and a real sleep.
  CRequestBudget();

  // The earliest time from `now` on at which one more request fits.
  Ms RoomAt(Ms now) const;
  // Counts a request sent at `now`.
  void Record(Ms now);
  // Waits until one more request fits; false when abort() turned true first.
  bool WaitForRoom(const std::function<bool()>& abort);
  // WaitForRoom, then Record.
  bool Acquire(const std::function<bool()>& abort);
  // The server asked (Retry-After) for no request in the next `wait` (at most kLongestHold): every
  // wait for room lasts at least that long from now, whichever request of the client the answer
  // came to. A hold is never shortened by a later one.
  void HoldFor(Ms wait);
  Ms Now() const { return now_(); }

 private:
  Ms RoomAtLocked(Ms now) const;
  void RecordLocked(Ms now);

  const ClockFn now_;
  const SleepFn sleep_;
  mutable std::mutex m_;
  std::deque<Ms> sent_;  // guarded by m_; times of the requests of the last window
  bool anySent_ = false;  // guarded by m_
  Ms firstSent_{0};       // guarded by m_
  Ms heldUntil_{0};       // guarded by m_; no request before it
};
