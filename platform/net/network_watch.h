#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::net {

// Whether this machine has a network, as GIO's network monitor tells it (a default route for IPv4
// or IPv6, or the network manager's word where one runs), and when the network last came back after
// being unavailable. The monitor tells every change on a main context that a thread of the watch
// runs, so nobody lists interfaces or polls.
class NetworkWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // `onFailure` (the watch's thread, may be empty) hears why no monitor could be had; the watch then
  // says available for good and never tells a return.
  explicit NetworkWatch(std::function<void(const std::string&)> onFailure = {});
  // Ends the thread; the monitor and its main context go with it.
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // Available until the monitor has said otherwise.
  bool Available() const;
  // When the network last came back after being unavailable; none since the watch began.
  std::optional<Clock::time_point> LastReturn() const;
  // Waits up to `timeout` for a return at or after `since`; true when there is one.
  bool WaitForReturn(Clock::time_point since, std::chrono::milliseconds timeout) const;
  // Waits up to `timeout` until the monitor has answered and says `available`.
  bool WaitUntilAvailable(bool available, std::chrono::milliseconds timeout) const;

 private:
  struct Loop;

  void Run();
  // On the watch's thread, for every answer of the monitor.
  void Changed(bool available);

  const std::function<void(const std::string&)> onFailure_;
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  bool answered_ = false;                        // guarded by m_: the monitor has said something
  bool available_ = true;                        // guarded by m_
  std::optional<Clock::time_point> lastReturn_;  // guarded by m_
  std::atomic<bool> quit_{false};
  const std::unique_ptr<Loop> loop_;  // the main context the thread runs
  std::thread thread_;                // last: starts after every field above
};

}  // namespace platform::net
