#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sync/wait_result.h"

namespace platform {

// A thread that can start suspended, be suspended and resumed cooperatively, and be joined with a
// bound. Suspension takes effect only at suspension points (SuspensionPoint() and every wait of
// platform::Event), so a suspended thread never stops while it holds a lock.
// A Thread destroyed while its body still runs lets the body finish on its own (nothing is freed
// under it); there is no forced termination.
class Thread {
 public:
  enum class Start { Running, Suspended };

  explicit Thread(std::function<void()> body, Start start = Start::Running);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Raises the suspend count; returns the previous count.
  uint32_t Suspend();
  // Lowers the suspend count (a thread created suspended starts when it reaches 0); returns the
  // previous count.
  uint32_t Resume();
  uint32_t SuspendCount() const;

  // Waits up to timeoutMs (kInfinite for no bound); true when the thread has ended.
  bool Join(uint32_t timeoutMs);
  bool Ended() const;

  // Kernel thread id, the same number CurrentThreadId() gives inside the thread.
  int Id() const { return id_; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  int id_ = 0;
};

// Blocks the calling thread while its suspend count is above zero; true when it was held. No effect
// on threads that were not started through Thread.
bool SuspensionPoint();
// True when the next SuspensionPoint() of the calling thread would hold it, so that work due before
// a pause (putting written bytes on the disk) can be done first.
bool SuspensionPending();

int CurrentThreadId();
int CurrentProcessId();
void SleepMs(uint32_t ms);

}  // namespace platform
