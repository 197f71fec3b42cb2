#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Holds back a download that the log-on entry started while the desktop marks the network as
// metered, so that a resume in the background does not use up the user's data plan. The user's
// Resume lets it go for the rest of the run. A download the user started by hand is never held; the
// product log says once that it runs over a metered network.
class CMeteredGate {
 public:
  static constexpr const char* kWaitingText = "Waiting for a network without a data limit";
  // How long a session waits for the network monitor's first answer; without one by then the
  // network counts as unmetered.
  static constexpr std::chrono::milliseconds kFirstAnswerWait{10000};
  // A wait notices a cancel this quickly.
  static constexpr std::chrono::milliseconds kCancelPoll{250};

  // `onHeldChange` (may be empty) hears that Held() may have changed; any thread, without the
  // gate's lock, so it may ask Held() at once.
  CMeteredGate(bool startedAtLogOn, std::function<void()> onHeldChange);

  // The network monitor's word, at its first answer and every change. Any thread.
  void NetworkMetered(bool metered);
  // The user's Resume: when the gate holds, nothing holds the download back any more in this run.
  void Override();
  // Whether the download must not use the network now.
  bool Held() const;
  // Waits for the monitor's first answer (bounded), then as long as the gate holds; false when
  // `cancelled` says so meanwhile. Sends nothing anywhere.
  bool WaitUntilOpen(const std::function<bool()>& cancelled);

 private:
  bool HeldLocked() const;  // m_ held

  const bool startedAtLogOn_;
  const std::function<void()> onHeldChange_;
  const std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
  mutable std::mutex m_;
  std::condition_variable changed_;
  bool answered_ = false;       // guarded by m_: the monitor has said whether the network is metered
  bool metered_ = false;        // guarded by m_
  bool overridden_ = false;     // guarded by m_
  bool toldMetered_ = false;    // guarded by m_: a hand start's metered network is in the log
};
