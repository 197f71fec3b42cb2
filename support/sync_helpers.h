#pragma once

#include <memory>

#include "platform/sync/mutex.h"

// The engine takes its mutexes only through these routines, which report every abnormal outcome to
// the product log and never fail towards the caller.
using SyncHandle = std::unique_ptr<platform::Mutex>;

inline constexpr const char* kMutexCreationFailed = "Mutex creation failed for thread synchronization";
inline constexpr const char* kWaitAbandoned = "Wait abandoned, protected data may be corrupt";
inline constexpr const char* kWaitTimeout = "Wait timeout, should not have timed out as waiting for infinite";
inline constexpr const char* kWaitFailed = "Wait failed, may result in unexpected behaviour";

// A named mutex when name is non-null, else an unnamed recursive one; null after logging a failure.
SyncHandle CreateSyncMutex(const char* name);
// Waits without a time limit and logs abandoned, timed-out and failed waits; a null handle fails.
void WaitForMutex(platform::Mutex* handle);
inline void WaitForMutex(const SyncHandle& handle) { WaitForMutex(handle.get()); }
// Releases a mutex the calling thread owns; fails silently otherwise.
void ReleaseSyncMutex(platform::Mutex* handle);
inline void ReleaseSyncMutex(const SyncHandle& handle) { ReleaseSyncMutex(handle.get()); }
void CloseSyncHandle(SyncHandle& handle);

// Owns a named mutex for one guarded block.
class CNamedMutexLock {
 public:
  explicit CNamedMutexLock(const char* name);
  ~CNamedMutexLock();
  CNamedMutexLock(const CNamedMutexLock&) = delete;
  CNamedMutexLock& operator=(const CNamedMutexLock&) = delete;

 private:
  SyncHandle handle_;
};
