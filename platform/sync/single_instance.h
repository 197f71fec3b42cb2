#pragma once

#include <string>
#include <vector>

namespace platform {

// The session-wide single-instance lock: the first process that takes a name holds it until it
// ends, whichever way it ends (the kernel drops the lock with the process). It is taken in every
// lock folder the user has (see AllLockFolders), so a copy started from another environment finds
// it in the one they share.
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
  std::vector<int> fds_;  // one open lock file per folder, held while acquired_
  bool acquired_ = false;
  std::string problem_;
};

}  // namespace platform
