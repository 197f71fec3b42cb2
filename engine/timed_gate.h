#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A non-recursive lock that can also be waited for with a bound. Built on std::mutex and a
// condition variable, whose ordering every sanitizer follows (a timed pthread lock is not followed
// by ThreadSanitizer and shows up as false reports).
class TimedGate {
 public:
  void lock() {
    std::unique_lock guard(m_);
    freed_.wait(guard, [&] { return !held_; });
    held_ = true;
  }
  bool try_lock_for(std::chrono::milliseconds bound) {
    std::unique_lock guard(m_);
    if (!freed_.wait_for(guard, bound, [&] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard guard(m_);
      held_ = false;
    }
    freed_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable freed_;  // with m_: held_ went false
  bool held_ = false;              // guarded by m_
};
