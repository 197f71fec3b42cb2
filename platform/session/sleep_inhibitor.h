#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform::session {

// Keeps the machine from sleeping on idle while held: a "block" lock of logind's ("idle:sleep") on
// the system bus. The lock lasts while the descriptor logind hands out is open, so it also ends with
// the process, however the process ends. Asking is a bus call, so it runs on a thread of its own:
// Hold never waits for the bus.
class SleepInhibitor {
 public:
  // `who` and `why` are what the desktop shows for the lock; `onFailure` (any thread of ours, may be
  // empty) hears once per Hold(true) why no lock could be had.
  SleepInhibitor(std::string who, std::string why, std::function<void(const std::string&)> onFailure = {});
  // Releases the lock and ends the thread (a bus call under way may take up to its time-out).
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Any thread: whether the lock should be held. A release is at once; a lock that could not be had is
  // asked for again only after a release.
  void Hold(bool wanted);
  // Whether a lock is held now.
  bool Held() const { return fd_.load() >= 0; }

  // How long logind may take to answer.
  static constexpr int kCallTimeoutMs = 5000;

 private:
  void Run();
  // The lock's descriptor, or -1 with `failure` set.
  int Acquire(std::string& failure) const;
  void Release();

  const std::string who_;
  const std::string why_;
  const std::function<void(const std::string&)> onFailure_;
  std::mutex m_;
  std::condition_variable changed_;
  bool wanted_ = false;     // guarded by m_
  bool refused_ = false;    // guarded by m_: the last ask failed; cleared by a release
  bool quit_ = false;       // guarded by m_
  std::atomic<int> fd_{-1}; // written by the thread and by Hold(false) under m_
  std::thread thread_;      // last: starts after every field above
};

}  // namespace platform::session
