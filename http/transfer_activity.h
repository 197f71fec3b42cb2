#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>

// When any connection of one download last received body bytes. A connection that has been silent
// for seconds while the others received meanwhile is stalled on its own (a server or path that
// hangs one connection), not a network that is down: it is worth asking again elsewhere.
class CTransferActivity {
 public:
  using Clock = std::chrono::steady_clock;

  void NoteArrival(Clock::time_point at) {
    const Clock::rep ticks = at.time_since_epoch().count();
    Clock::rep seen = last_.load(std::memory_order_relaxed);
    while (seen < ticks && !last_.compare_exchange_weak(seen, ticks, std::memory_order_relaxed)) {
    }
  }
  // None before the first arrival.
  std::optional<Clock::time_point> LastArrival() const {
    const Clock::rep ticks = last_.load(std::memory_order_relaxed);
    if (ticks == kNone) return std::nullopt;
    return Clock::time_point(Clock::duration(ticks));
  }

 private:
  static constexpr Clock::rep kNone = std::numeric_limits<Clock::rep>::min();
  std::atomic<Clock::rep> last_{kNone};
};
