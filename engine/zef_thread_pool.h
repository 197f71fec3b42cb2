#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/engine_interfaces.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "support/sync_helpers.h"

// Runs the segment jobs of one download, one worker thread per job. Workers are woken by events:
// the start event (run once, then report done), the attached event (run again) and the shutdown
// event. Held through shared_ptr: every worker keeps the pool alive, so a worker that outlives
// Shutdown's bounded wait never touches freed memory.
class CZefThreadPool : public std::enable_shared_from_this<CZefThreadPool> {
 public:
  static constexpr int kDefaultThreadCount = 4;
  static constexpr uint32_t kShutdownWaitMs = 30000;

  // `shutdownWaitMs` bounds Shutdown's wait for the workers.
  explicit CZefThreadPool(uint32_t shutdownWaitMs = kShutdownWaitMs) : shutdownWaitMs_(shutdownWaitMs) {}
  ~CZefThreadPool();
  CZefThreadPool(const CZefThreadPool&) = delete;
  CZefThreadPool& operator=(const CZefThreadPool&) = delete;

  // Creates g_NoOfParts workers (4 when below 1), suspended; true when they already exist.
  bool CreateThreads();
  // Binds the job to the first free worker in thread-id order; once every worker has a job, hands
  // each job its worker's attached event. False when no worker was free.
  bool AssignJob(std::shared_ptr<IExecContext> job);
  // Lets every worker that has not been started run.
  void StartThreads();
  // Wakes every worker to run its job once.
  void SignalStartEvents();
  // The job assigned at that position, or null past the end.
  std::shared_ptr<IExecContext> JobAt(size_t index) const;
  // Pause and resume every worker; a paused worker stops at its next suspension point.
  void SuspendAll();
  void ResumeAll();
  // Between SuspendAll and ResumeAll.
  bool Paused() const;
  // Tells the workers to end, waits up to 30 s for them and drops the threads and events. Paused
  // workers are resumed first, so a paused pool ends as fast as a running one.
  void Shutdown();
  // Forgets every job and marks every worker free; only while the pool has threads.
  void ResetJobs();
  // Drops the pool's references to every job, with or without threads.
  void ReleaseJobs();

  bool HasThreads() const;
  int ThreadCount() const;
  // Waits until every done event is set, then resets them. Waits in short slices so that a true
  // abort() ends it early (false); true when every worker reported done.
  bool WaitAllDone(const std::function<bool()>& abort);

  // Per-worker accessors, looked up by thread id under the table mutex.
  void SetBusy(int threadId);
  void SetIdle(int threadId);
  // The attached event, or the start event when `startEvent`; null for an unknown id.
  std::shared_ptr<platform::Event> GetThreadEvent(int threadId, bool startEvent) const;
  std::shared_ptr<platform::Event> GetDoneEvent(int threadId) const;
  // False for an unknown id; otherwise `job` receives the worker's job (possibly null).
  bool GetThreadJob(int threadId, std::shared_ptr<IExecContext>& job) const;
  // True while the worker may be given a job or is idle; false for unknown ids.
  bool IsAvailable(int threadId) const;
  std::vector<int> ThreadIds() const;

 private:
  struct ThreadInfo {
    bool available = true;
    std::shared_ptr<platform::Event> attachedEvent;  // manual reset, named "Thread_%d"
    std::shared_ptr<platform::Event> startEvent;     // manual reset
    std::shared_ptr<platform::Event> doneEvent;      // manual reset
    std::shared_ptr<platform::Thread> thread;
    int threadId = 0;
    bool started = false;
    std::shared_ptr<IExecContext> job;
  };

  static void WorkerProc(std::shared_ptr<CZefThreadPool> pool);
  void Lock() const;
  void Unlock() const;

  const uint32_t shutdownWaitMs_;
  // Guards every field below: the table, the arrays and the jobs list. Recursive, and never held
  // while a job runs or while waiting for a thread.
  SyncHandle tableMutex_ = CreateSyncMutex(nullptr);
  std::vector<std::shared_ptr<platform::Event>> startEvents_;  // guarded by tableMutex_
  std::vector<std::shared_ptr<platform::Event>> doneEvents_;   // guarded by tableMutex_
  std::vector<std::shared_ptr<platform::Thread>> threads_;     // guarded by tableMutex_; empty = no threads
  std::vector<std::shared_ptr<IExecContext>> jobs_;            // guarded by tableMutex_
  std::map<int, ThreadInfo> table_;                            // guarded by tableMutex_
  int threadCount_ = kDefaultThreadCount;                      // guarded by tableMutex_
  std::shared_ptr<platform::Event> shutdownEvent_;             // guarded by tableMutex_
  bool paused_ = false;                                        // guarded by tableMutex_; SuspendAll..ResumeAll
};
