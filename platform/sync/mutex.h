#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/wait_result.h"

namespace platform {

// A mutex owned by the thread that took it. Unnamed mutexes are recursive and report Abandoned to the
// next waiter when their owner thread ended holding them; named ones are shared by every process of
// the user that opens the same name, and report Abandoned when the owning process died holding them.
class Mutex {
 public:
  virtual ~Mutex() = default;
  virtual WaitResult Wait(uint32_t timeoutMs) = 0;
  // False when the calling thread does not own the mutex.
  virtual bool Release() = 0;
};

std::unique_ptr<Mutex> CreateMutex();
// Opens (creating it if needed) the named mutex; null when the name is empty, too long or unusable.
std::unique_ptr<Mutex> OpenNamedMutex(const std::string& name);

// Folder of the user's lock files, ending in '/': $XDG_RUNTIME_DIR/zef; without a runtime folder
// ~/.cache/zef, which no other account can change; without a home zef-<uid> in the temporary
// folder. Created on demand (0700). One that is not the user's alone (another account made it, or
// may write to it) is passed over for the next, and standard error says why: every process of the
// user in the same environment arrives at the same folder, so a lock held in one is found by all.
// Empty when none is usable (see LockFolderProblem): nothing may be locked then.
std::string LockFolder();
// Why LockFolder has no folder to give; empty when it has one.
std::string LockFolderProblem();
// Every folder of the candidates above that is the user's alone, each ending in '/', in one order
// that does not depend on the environment: copies of the user started from different environments
// (one without XDG_RUNTIME_DIR, say) share the home, so a lock taken in all of them is found by all.
std::vector<std::string> AllLockFolders();

}  // namespace platform
