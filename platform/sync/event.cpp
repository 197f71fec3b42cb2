/*
 * Implements manual- and auto-reset events as a guarded flag plus a list of blocked waiters.
 * WaitAny registers one stack Waiter with every event, then repeatedly clears its poke, scans the
 * events in index order with TryTake, and sleeps until a Set pokes it or the deadline passes. Set
 * locks the event and then each waiter, while WaitAny never holds a waiter's mutex while locking
 * an event, so the two cannot deadlock.
 */
#include "platform/sync/event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/sync/thread.h"

namespace platform {

namespace {
// One blocked WaitAny call; events poke it when they are set.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool poked = false;  // guarded by m
};
}  // namespace

struct Event::Impl {
  std::mutex m;
  bool manualReset;
  bool set;                       // guarded by m
  std::vector<Waiter*> waiters;   // guarded by m

  Impl(bool manual, bool initial) : manualReset(manual), set(initial) {}

  // Consumes the signal if it is there; true when the event counted as set.
  bool TryTake() {
    std::lock_guard lock(m);
    if (!set) return false;
    // An auto-reset event is consumed here, so when several waiters are poked only the first to
    // scan it gets it and the rest wait again.
    if (!manualReset) set = false;
    return true;
  }
  void Add(Waiter* w) {
    std::lock_guard lock(m);
    waiters.push_back(w);
  }
  void Remove(Waiter* w) {
    std::lock_guard lock(m);
    waiters.erase(std::remove(waiters.begin(), waiters.end(), w), waiters.end());
  }
};

Event::Event(bool manualReset, bool initiallySet, std::string name)
    : impl_(std::make_unique<Impl>(manualReset, initiallySet)), name_(std::move(name)) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard lock(impl_->m);
  impl_->set = true;
  for (Waiter* w : impl_->waiters) {
    std::lock_guard wl(w->m);
    w->poked = true;
    w->cv.notify_all();
  }
}

void Event::Reset() {
  std::lock_guard lock(impl_->m);
  impl_->set = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(impl_->m);
  return impl_->set;
}

WaitResult Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  int r = WaitAny(std::span<Event* const>(&self, 1), timeoutMs);
  if (r == 0) return WaitResult::Signaled;
  return r == kWaitAnyTimeout ? WaitResult::Timeout : WaitResult::Failed;
}

int WaitAny(std::span<Event* const> events, uint32_t timeoutMs) {
  if (events.empty()) return kWaitAnyFailed;
  for (Event* e : events)
    if (!e) return kWaitAnyFailed;

  // Fixed once, so pokes that yield nothing do not extend the time; with 0 the events are scanned
  // once and the wait ends at once unless poked.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Waiter waiter;
  for (Event* e : events) e->impl_->Add(&waiter);
  int result = kWaitAnyTimeout;
  for (;;) {
    {
      std::lock_guard lock(waiter.m);
      // Cleared before the scan: a Set landing after the scan leaves poked true, so the wait below
      // returns at once and no signal is lost.
      waiter.poked = false;
    }
    bool found = false;
    for (size_t i = 0; i < events.size() && !found; ++i) {
      if (events[i]->impl_->TryTake()) {
        result = static_cast<int>(i);
        found = true;
      }
    }
    if (found) break;
    std::unique_lock lock(waiter.m);
    if (timeoutMs == kInfinite) {
      waiter.cv.wait(lock, [&] { return waiter.poked; });
    } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.poked; })) {
      break;
    }
  }
  // Must run before waiter goes out of scope, or a later Set would poke a destroyed object.
  for (Event* e : events) e->impl_->Remove(&waiter);
  SuspensionPoint();
  return result;
}

}  // namespace platform
