#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zeftest {

// A disk that takes its time, for tests: the fsync and fdatasync calls of a thread that called
// FilterThisThread, and of the threads it starts afterwards, pass through this gate. A sync of a
// file whose path `hold` accepts waits until Release(); every other sync runs at once. Other
// threads are untouched. Destroy the gate only after every filtered thread has ended: their syncs
// fail with ENOSYS once it is gone.
class HeldDataSyncs {
 public:
  // `hold` is called on the gate's own thread with the path of the file being synced.
  explicit HeldDataSyncs(std::function<bool(const std::string& path)> hold);
  ~HeldDataSyncs();
  HeldDataSyncs(const HeldDataSyncs&) = delete;
  HeldDataSyncs& operator=(const HeldDataSyncs&) = delete;

  // Puts the calling thread behind the gate, for good; false when the system refuses the filter.
  bool FilterThisThread();
  // True once a sync is being held; false after `timeoutMs` without one.
  bool WaitHeld(uint32_t timeoutMs);
  // Lets every held sync run, and every later one at once.
  void Release();

 private:
  struct Gate;
  std::shared_ptr<Gate> gate_;
};

}  // namespace zeftest
