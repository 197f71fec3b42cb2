/*
 * Keeps one worker thread per segment job and drives them through events. CreateThreads makes
 * suspended workers and their table rows, AssignJob binds jobs to free rows, StartThreads lets the
 * threads run, and each worker then loops in WorkerProc waiting on its attached, shutdown and
 * start events. A start run sets the worker's done event, which WaitAllDone collects; an attached
 * run does not. Every field is read and written under the table mutex, which no path here holds
 * while a job executes or while a thread is joined, and every worker holds a shared_ptr to the
 * pool.
 */
#include "engine/zef_thread_pool.h"

#include <chrono>
#include <cstdio>

#include "engine/engine_globals.h"

namespace {

// WaitAllDone polls its abort callback once per slice, so a true abort is seen within about 100
// ms.
constexpr uint32_t kDoneWaitSliceMs = 100;

// Sets the done event however the worker leaves, so the dispatch thread's wait always completes.
class DoneOnExit {
 public:
  explicit DoneOnExit(std::shared_ptr<platform::Event> done) : done_(std::move(done)) {}
  // The pointer is null when the worker's id was not in the table; then there is nothing to set.
  ~DoneOnExit() {
    if (done_) done_->Set();
  }
  DoneOnExit(const DoneOnExit&) = delete;
  DoneOnExit& operator=(const DoneOnExit&) = delete;

 private:
  std::shared_ptr<platform::Event> done_;
};

}  // namespace

// Shutdown already clears the table; clearing jobs_ here also drops the pool's references to the
// jobs, which Shutdown leaves in place.
CZefThreadPool::~CZefThreadPool() {
  Shutdown();
  Lock();
  table_.clear();
  jobs_.clear();
  Unlock();
}

void CZefThreadPool::Lock() const { WaitForMutex(tableMutex_); }
void CZefThreadPool::Unlock() const { ReleaseSyncMutex(tableMutex_); }

bool CZefThreadPool::CreateThreads() {
  // Each worker's lambda below captures this copy, so the pool lives until its last worker
  // returns.
  std::shared_ptr<CZefThreadPool> self = weak_from_this().lock();
  if (!self) return false;  // workers keep the pool alive, so it must be shared-owned

  Lock();
  // A second call keeps the existing workers and reports success, so the thread ids stay the same.
  if (!threads_.empty()) {
    Unlock();
    return true;
  }
  const uint32_t parts = g_NoOfParts.load();
  // For example, a g_NoOfParts of 0 gives 4 workers, and 6 gives 6.
  threadCount_ = parts < 1 ? kDefaultThreadCount : static_cast<int>(parts);
  shutdownEvent_ = std::make_shared<platform::Event>(true);
  bool created = true;
  for (int i = 0; i < threadCount_; ++i) {
    std::shared_ptr<platform::Thread> thread;
    try {
      // Threads start suspended, so none runs WorkerProc before StartThreads; the table lock is
      // held until every row is in place.
      thread = std::make_shared<platform::Thread>([self] { WorkerProc(self); },
                                                  platform::Thread::Start::Suspended);
    } catch (...) {
      // Threads made before the failure keep their rows; the caller only sees false.
      created = false;
      break;
    }
    char name[50];
    std::snprintf(name, sizeof name, "Thread_%d", thread->Id());
    ThreadInfo info;
    info.attachedEvent = std::make_shared<platform::Event>(true, false, name);
    info.startEvent = std::make_shared<platform::Event>(true);
    info.doneEvent = std::make_shared<platform::Event>(true);
    info.thread = thread;
    info.threadId = thread->Id();
    threads_.push_back(thread);
    startEvents_.push_back(info.startEvent);
    doneEvents_.push_back(info.doneEvent);
    table_[info.threadId] = std::move(info);
  }
  Unlock();
  return created;
}

bool CZefThreadPool::AssignJob(std::shared_ptr<IExecContext> job) {
  bool found = false;
  Lock();
  for (auto& [id, info] : table_) {
    if (info.available && !info.job) {
      info.job = job;
      jobs_.push_back(job);
      found = true;
      break;
    }
  }
  // For example, the fourth of four jobs attaches all four events at once; with fewer jobs than
  // workers nothing is attached here, and each worker attaches its own event when it starts.
  if (found && static_cast<int>(jobs_.size()) == threadCount_) {
    for (auto& [id, info] : table_)
      if (info.job) info.job->AttachEvent(info.attachedEvent);
  }
  Unlock();
  return found;
}

void CZefThreadPool::StartThreads() {
  Lock();
  for (auto& [id, info] : table_) {
    if (!info.started) {
      info.thread->Resume();
      // Workers of a new plan made while the user has paused start paused too.
      if (paused_) info.thread->Suspend();
      // Marked started, so a second StartThreads does not resume this thread again.
      info.started = true;
    }
    // Every row, started now or before, becomes unavailable, so AssignJob finds no free worker
    // until ResetJobs.
    info.available = false;
  }
  Unlock();
}

void CZefThreadPool::SignalStartEvents() {
  Lock();
  for (auto& [id, info] : table_) info.startEvent->Set();
  Unlock();
}

std::shared_ptr<IExecContext> CZefThreadPool::JobAt(size_t index) const {
  Lock();
  std::shared_ptr<IExecContext> job = index < jobs_.size() ? jobs_[index] : nullptr;
  Unlock();
  return job;
}

void CZefThreadPool::SuspendAll() {
  Lock();
  paused_ = true;
  for (auto& thread : threads_)
    if (thread) thread->Suspend();
  Unlock();
}

void CZefThreadPool::ResumeAll() {
  Lock();
  paused_ = false;
  for (auto& thread : threads_)
    if (thread) thread->Resume();
  Unlock();
}

bool CZefThreadPool::Paused() const {
  Lock();
  const bool paused = paused_;
  Unlock();
  return paused;
}

void CZefThreadPool::Shutdown() {
  Lock();
  if (threads_.empty()) {
    Unlock();
    return;
  }
  // Set before any thread is resumed, so a worker that wakes finds the shutdown event already set.
  shutdownEvent_->Set();
  std::vector<std::shared_ptr<platform::Thread>> threads = threads_;
  // Suspensions nest, so each thread is resumed until its count is zero; never-started threads,
  // created suspended, are woken the same way and end at the shutdown event.
  for (auto& thread : threads)
    while (thread->SuspendCount() > 0) thread->Resume();
  Unlock();

  // One shared bound for all workers; the mutex is not held, so workers can still reach their
  // accessors while they finish.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(shutdownWaitMs_);
  for (auto& thread : threads) {
    if (thread->Id() == platform::CurrentThreadId()) continue;  // the last worker dropping the pool
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A worker reached after the deadline gets a zero wait, so the loop as a whole waits about
    // shutdownWaitMs_, however many workers there are.
    thread->Join(left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0);
  }

  // Workers still running hold their own references to their events, job and this pool.
  Lock();
  table_.clear();
  threads_.clear();
  startEvents_.clear();
  doneEvents_.clear();
  shutdownEvent_.reset();
  Unlock();
}

void CZefThreadPool::ResetJobs() {
  Lock();
  if (!threads_.empty()) {
    jobs_.clear();
    for (auto& [id, info] : table_) {
      info.available = true;
      info.job.reset();
    }
  }
  Unlock();
}

void CZefThreadPool::ReleaseJobs() {
  Lock();
  jobs_.clear();
  for (auto& [id, info] : table_) info.job.reset();
  Unlock();
}

bool CZefThreadPool::HasThreads() const {
  Lock();
  const bool has = !threads_.empty();
  Unlock();
  return has;
}

int CZefThreadPool::ThreadCount() const {
  Lock();
  const int count = threadCount_;
  Unlock();
  return count;
}

bool CZefThreadPool::WaitAllDone(const std::function<bool()>& abort) {
  Lock();
  // Copied under the lock and waited on without it, because workers lock the table in SetBusy and
  // SetIdle and would otherwise stall behind this wait.
  std::vector<std::shared_ptr<platform::Event>> done = doneEvents_;
  Unlock();
  for (auto& event : done) {
    while (event->Wait(kDoneWaitSliceMs) != platform::WaitResult::Signaled) {
      if (abort && abort()) return false;
    }
  }
  // Reset only once every event was seen, so the next round waits for new runs; an abort leaves
  // the set events as they are.
  for (auto& event : done) event->Reset();
  return true;
}

void CZefThreadPool::SetBusy(int threadId) {
  Lock();
  auto it = table_.find(threadId);
  if (it != table_.end()) it->second.available = false;
  Unlock();
}

void CZefThreadPool::SetIdle(int threadId) {
  std::shared_ptr<platform::Event> attached;
  Lock();
  auto it = table_.find(threadId);
  if (it != table_.end()) {
    it->second.available = true;
    attached = it->second.attachedEvent;
  }
  Unlock();
  // Reset after the run: the attached event is manual reset and would otherwise wake the worker
  // again at once.
  if (attached) attached->Reset();
}

std::shared_ptr<platform::Event> CZefThreadPool::GetThreadEvent(int threadId, bool startEvent) const {
  std::shared_ptr<platform::Event> event;
  Lock();
  auto it = table_.find(threadId);
  if (it != table_.end()) event = startEvent ? it->second.startEvent : it->second.attachedEvent;
  Unlock();
  return event;
}

std::shared_ptr<platform::Event> CZefThreadPool::GetDoneEvent(int threadId) const {
  std::shared_ptr<platform::Event> event;
  Lock();
  auto it = table_.find(threadId);
  if (it != table_.end()) event = it->second.doneEvent;
  Unlock();
  return event;
}

bool CZefThreadPool::GetThreadJob(int threadId, std::shared_ptr<IExecContext>& job) const {
  Lock();
  auto it = table_.find(threadId);
  const bool known = it != table_.end();
  if (known) job = it->second.job;
  Unlock();
  return known;
}

bool CZefThreadPool::IsAvailable(int threadId) const {
  Lock();
  auto it = table_.find(threadId);
  const bool available = it != table_.end() && it->second.available;
  Unlock();
  return available;
}

std::vector<int> CZefThreadPool::ThreadIds() const {
  std::vector<int> ids;
  Lock();
  for (auto& [id, info] : table_) ids.push_back(id);
  Unlock();
  return ids;
}

void CZefThreadPool::WorkerProc(std::shared_ptr<CZefThreadPool> pool) {
  if (!pool) return;
  const int id = platform::CurrentThreadId();

  std::shared_ptr<platform::Event> attached = pool->GetThreadEvent(id, false);
  std::shared_ptr<platform::Event> start = pool->GetThreadEvent(id, true);
  pool->Lock();
  // A copy of its own, so the worker keeps the event alive after Shutdown resets the pool's
  // pointer.
  std::shared_ptr<platform::Event> shutdown = pool->shutdownEvent_;
  pool->Unlock();
  std::shared_ptr<platform::Event> done = pool->GetDoneEvent(id);
  // Sets done on every return below, including a worker with no job, so WaitAllDone never waits
  // for a worker that will not run.
  DoneOnExit doneOnExit(done);
  if (!attached || !start || !shutdown) return;  // not in the table: nothing to run

  std::shared_ptr<IExecContext> job;
  // A known worker with no job, or whose job refuses the event, ends here; this attach also covers
  // jobs that AssignJob never attached because fewer jobs than workers were assigned.
  if (pool->GetThreadJob(id, job) && (!job || !job->AttachEvent(attached))) return;
  if (!job) return;

  platform::Event* const handles[] = {attached.get(), shutdown.get(), start.get()};
  for (;;) {
    const int which = platform::WaitAny(handles, platform::kInfinite);
    if (which == 0) {
      pool->SetBusy(id);
      job->Execute(false);
      pool->SetIdle(id);
    } else if (which == 1) {
      return;
    } else if (which == 2) {
      pool->SetBusy(id);
      job->Execute(true);
      pool->SetIdle(id);
      // Reset before done is set, so a start signal sent by a caller that has already seen done is
      // not wiped out by this reset.
      start->Reset();
      if (done) done->Set();
    } else if (which == platform::kWaitAnyFailed) {
      return;  // cannot happen with our own non-null events; never spin on it
    }
  }
}
