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
// or IPv6, or the network manager's word where one runs), when the network last came back after
// being unavailable, and whether the desktop marks it as metered (a phone's hotspot, mobile
// broadband). The monitor tells every change on a main context that a thread of the watch runs, so
// nobody lists interfaces or polls.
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

  // Whether the network is metered; unmetered until the monitor has said otherwise, and for good
  // where no monitor can tell.
  bool Metered() const;
  // Waits up to `timeout` until the monitor has answered and says `metered`.
  bool WaitUntilMetered(bool metered, std::chrono::milliseconds timeout) const;
  // `listener` hears whether the network is metered: at once (on the caller's thread) when the
  // monitor has answered already, then at its first answer and every change (on the watch's
  // thread), never two calls at a time. Empty stops it; that returns once no call runs.
  void SetMeteredListener(std::function<void(bool metered)> listener);

 private:
  struct Loop;

  void Run();
  // On the watch's thread, for every answer of the monitor.
  void Changed(bool available);
  void MeteredChanged(bool metered);

  const std::function<void(const std::string&)> onFailure_;
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  bool answered_ = false;                        // guarded by m_: the monitor has said something
  bool available_ = true;                        // guarded by m_
  std::optional<Clock::time_point> lastReturn_;  // guarded by m_
  bool meteredAnswered_ = false;                 // guarded by m_: the monitor has said whether metered
  bool metered_ = false;                         // guarded by m_
  // Held while the listener is changed or called, so its calls keep the order of the changes.
  std::mutex listenerMutex_;
  std::function<void(bool)> meteredListener_;  // guarded by listenerMutex_
  std::atomic<bool> quit_{false};
  const std::unique_ptr<Loop> loop_;  // the main context the thread runs
  std::thread thread_;                // last: starts after every field above
};

}  // namespace platform::net
