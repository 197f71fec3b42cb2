#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>

// When any connection of one download last received body bytes, and how many ranges are being
// received. A connection that has been silent for seconds while the others received meanwhile is
// stalled on its own (a server or path that hangs one connection), not a network that is down: it
// is worth asking again elsewhere.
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

  // A range being received, its reopenings and their pauses included, for as long as it lives.
  class Receiving {
   public:
    explicit Receiving(CTransferActivity* activity) : activity_(activity) {
      if (!activity_) return;
      const int now = activity_->receiving_.fetch_add(1, std::memory_order_relaxed) + 1;
      int most = activity_->mostReceiving_.load(std::memory_order_relaxed);
      while (most < now && !activity_->mostReceiving_.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
      }
    }
    ~Receiving() {
      if (activity_) activity_->receiving_.fetch_sub(1, std::memory_order_relaxed);
    }
    Receiving(const Receiving&) = delete;
    Receiving& operator=(const Receiving&) = delete;

   private:
    CTransferActivity* const activity_;
  };
  // The one range still being received of several that were at once: nobody else can show whether
  // the network still carries bytes.
  bool LastOfSeveral() const {
    return receiving_.load(std::memory_order_relaxed) == 1 && mostReceiving_.load(std::memory_order_relaxed) > 1;
  }

 private:
  static constexpr Clock::rep kNone = std::numeric_limits<Clock::rep>::min();
  std::atomic<Clock::rep> last_{kNone};
  std::atomic<int> receiving_{0};
  std::atomic<int> mostReceiving_{0};
};
