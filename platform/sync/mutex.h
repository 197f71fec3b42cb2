#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// Folder of the user's lock files, ending in '/': $XDG_RUNTIME_DIR/zef, else zef-<uid> in the
// temporary folder; created on demand (0700). One that is not the user's alone (another account
// made it, or may write to it) is not used: a new private folder takes its place for the rest of the
// process, and standard error says why.
std::string LockFolder();

}  // namespace platform
