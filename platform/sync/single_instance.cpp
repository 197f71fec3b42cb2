#include "platform/sync/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/sync/mutex.h"

namespace platform {

SingleInstanceLock::SingleInstanceLock(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return;
  const std::string folder = LockFolder();
  if (folder.empty()) {
    problem_ = LockFolderProblem();
    return;
  }
  std::string path = folder + name + ".instance";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  acquired_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
