/*
 * Wraps the platform mutex so each failure is logged instead of returned, and waiting, release and
 * closing all accept a null handle. CNamedMutexLock runs create and wait on construction, then
 * release and close on destruction, around one guarded block.
 */
#include "support/sync_helpers.h"

#include "support/product_log.h"

SyncHandle CreateSyncMutex(const char* name) {
  SyncHandle handle = name ? platform::OpenNamedMutex(name) : platform::CreateMutex();
  if (!handle) WriteProductLog(kMutexCreationFailed);
  return handle;
}

void WaitForMutex(platform::Mutex* handle) {
  // A null handle counts as a failed wait and is logged like one.
  platform::WaitResult result = handle ? handle->Wait(platform::kInfinite) : platform::WaitResult::Failed;
  switch (result) {
    case platform::WaitResult::Abandoned: WriteProductLog(kWaitAbandoned); break;
    case platform::WaitResult::Timeout: WriteProductLog(kWaitTimeout); break;
    case platform::WaitResult::Failed: WriteProductLog(kWaitFailed); break;
    case platform::WaitResult::Signaled: break;
  }
}

void ReleaseSyncMutex(platform::Mutex* handle) {
  if (handle) handle->Release();
}

void CloseSyncHandle(SyncHandle& handle) { handle.reset(); }

CNamedMutexLock::CNamedMutexLock(const char* name) : handle_(CreateSyncMutex(name)) {
  WaitForMutex(handle_);
}

CNamedMutexLock::~CNamedMutexLock() {
  // Released before the handle is closed, so the mutex is given up while this lock still owns it.
  ReleaseSyncMutex(handle_);
  CloseSyncHandle(handle_);
}
