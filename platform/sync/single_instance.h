#pragma once

#include <string>

namespace platform {

// The session-wide single-instance lock: the first process that takes a name holds it until it
// ends, whichever way it ends (the kernel drops the lock with the process).
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const std::string& name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True when this process holds the lock; false when another process already does, or when
  // there is no private folder to hold it in (then Problem says why).
  bool Acquired() const { return acquired_; }
  // Why the lock could not be taken at all; empty when it was, or when another process holds it.
  const std::string& Problem() const { return problem_; }

 private:
  int fd_ = -1;
  bool acquired_ = false;
  std::string problem_;
};

}  // namespace platform
