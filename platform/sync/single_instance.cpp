#include "platform/sync/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/sync/mutex.h"

namespace platform {

SingleInstanceLock::SingleInstanceLock(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return;
  if (LockFolder().empty()) {
    problem_ = LockFolderProblem();
    return;
  }
  // Always in the same order, and never waiting: of two copies that each took a part, the one that
  // holds the later folder's lock goes on and the other gives up, so one of them always runs.
  const std::vector<std::string> folders = AllLockFolders();
  bool all = !folders.empty();
  for (const std::string& folder : folders) {
    const std::string path = folder + name + ".instance";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) fds_.push_back(fd);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      all = false;
      break;
    }
  }
  acquired_ = all;
  if (acquired_) return;
  // Another copy holds one of them: let go of the rest at once.
  for (int fd : fds_) ::close(fd);
  fds_.clear();
}

SingleInstanceLock::~SingleInstanceLock() {
  for (int fd : fds_) ::close(fd);
}

}  // namespace platform
