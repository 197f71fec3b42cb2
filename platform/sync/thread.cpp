/*
 * Runs each body on a detached std::thread that shares a reference-counted State with its Thread
 * object, so either may outlive the other. The constructor blocks until the worker has recorded
 * its kernel thread id. The worker then passes a suspension point before the body and marks itself
 * ended after it. Suspend and Resume only change a counter under the mutex; the worker acts on it
 * only when it reaches SuspensionPoint through its thread-local t_current.
 */
#include "platform/sync/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// One mutex and condition variable serve three waiters: the constructor waiting for tid, Join
// waiting for ended, and the worker waiting for suspendCount to fall to 0.
struct Thread::State {
  std::mutex m;
  std::condition_variable cv;
  uint32_t suspendCount = 0;  // guarded by m
  bool ended = false;         // guarded by m
  int tid = 0;                // guarded by m
  bool tidKnown = false;      // guarded by m
};

namespace {
// Each worker's own share of its State, so the free functions can find it; it is null on other
// threads, which makes SuspensionPoint and SuspensionPending return false there.
thread_local std::shared_ptr<Thread::State> t_current;
}

Thread::Thread(std::function<void()> body, Start start) : state_(std::make_shared<State>()) {
  // Set before the worker exists, so a thread started suspended parks at its first SuspensionPoint
  // before running body.
  state_->suspendCount = start == Start::Suspended ? 1 : 0;
  // The lambda holds its own shared_ptr copy, so State stays alive until the worker ends even
  // after the Thread is destroyed.
  std::thread worker([state = state_, body = std::move(body)]() mutable {
    t_current = state;
    {
      std::lock_guard lock(state->m);
      state->tid = CurrentThreadId();
      state->tidKnown = true;
    }
    state->cv.notify_all();
    SuspensionPoint();
    try {
      body();
    } catch (...) {
      // Thread bodies guard themselves; nothing may escape a thread.
    }
    body = nullptr;  // release captured resources before reporting the end
    {
      std::lock_guard lock(state->m);
      state->ended = true;
    }
    state->cv.notify_all();
    t_current.reset();
  });
  worker.detach();
  std::unique_lock lock(state_->m);
  // Waiting here makes Id() valid as soon as the constructor returns.
  state_->cv.wait(lock, [&] { return state_->tidKnown; });
  id_ = state_->tid;
}

Thread::~Thread() = default;

// No notify: raising the count never releases a waiter.
uint32_t Thread::Suspend() {
  std::lock_guard lock(state_->m);
  return state_->suspendCount++;
}

uint32_t Thread::Resume() {
  uint32_t previous;
  {
    std::lock_guard lock(state_->m);
    previous = state_->suspendCount;
    // Resume at zero leaves zero and returns 0.
    if (state_->suspendCount > 0) --state_->suspendCount;
  }
  state_->cv.notify_all();
  return previous;
}

uint32_t Thread::SuspendCount() const {
  std::lock_guard lock(state_->m);
  return state_->suspendCount;
}

bool Thread::Join(uint32_t timeoutMs) {
  std::unique_lock lock(state_->m);
  auto ended = [&] { return state_->ended; };
  if (timeoutMs == kInfinite) {
    state_->cv.wait(lock, ended);
    return true;
  }
  // wait_for with a predicate returns the predicate's last value, so false means the time ran out
  // while the thread was still running.
  return state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
}

bool Thread::Ended() const {
  std::lock_guard lock(state_->m);
  return state_->ended;
}

bool SuspensionPoint() {
  Thread::State* state = t_current.get();
  if (!state) return false;
  std::unique_lock lock(state->m);
  if (state->suspendCount == 0) return false;
  // With a count of 2, two Resume calls are needed before this returns.
  state->cv.wait(lock, [&] { return state->suspendCount == 0; });
  return true;
}

bool SuspensionPending() {
  Thread::State* state = t_current.get();
  if (!state) return false;
  std::lock_guard lock(state->m);
  return state->suspendCount > 0;
}

int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }
int CurrentProcessId() { return static_cast<int>(::getpid()); }
void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
