#pragma once

#include <cstdint>
#include <optional>

namespace platform::shell {

enum class ProcessWait { Ended, TimedOut };

// A started program. It leads a process group of its own, so ending it also ends what it started.
// Dropping the object leaves the program running; it is reaped in the background when it ends.
class Process {
 public:
  explicit Process(int pid);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  int Id() const { return pid_; }
  // Waits at most timeoutMs for the program to end.
  ProcessWait Wait(uint32_t timeoutMs);
  // Ends the program and its process group at once, and reaps it. False when it had already ended.
  bool Terminate();
  // The exit status once the program has ended and been waited for.
  std::optional<int> ExitStatus() const { return status_; }

 private:
  bool Reap(bool block);
  void Release();

  int pid_ = -1;
  int pidfd_ = -1;  // -1 where the kernel offers no process descriptors; waits then poll
  std::optional<int> status_;
};

}  // namespace platform::shell
