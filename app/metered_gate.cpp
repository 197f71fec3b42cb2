/*
 * Holds back a download resumed at log-on while the network is metered, until the user presses
 * Resume. NetworkMetered and Override change state under the mutex and wake any thread in
 * WaitUntilOpen. They call the callback outside the lock, and only when the held state changes. A
 * run started by hand is never held.
 */
#include "app/metered_gate.h"

#include "support/product_log.h"

CMeteredGate::CMeteredGate(bool startedAtLogOn, std::function<void()> onHeldChange)
    : startedAtLogOn_(startedAtLogOn), onHeldChange_(std::move(onHeldChange)) {}

// Held needs a log-on run with no Resume and the latest answer metered.
bool CMeteredGate::HeldLocked() const { return startedAtLogOn_ && !overridden_ && metered_; }

void CMeteredGate::NetworkMetered(bool metered) {
  bool changed = false;
  {
    std::lock_guard lock(m_);
    const bool wasHeld = HeldLocked();
    answered_ = true;
    metered_ = metered;
    const bool held = HeldLocked();
    // Only a change in the held state is logged and reported, so repeating the same answer stays
    // quiet.
    changed = held != wasHeld;
    if (held && changed) {
      WriteProductLog("%s: the download resumed at log-on does not use a metered network", kWaitingText);
    } else if (changed) {
      WriteProductLog("The network is no longer metered: the download resumed at log-on goes on");
    } else if (metered && !startedAtLogOn_ && !toldMetered_) {
      // Once a run: the user chose to download here, but may not know what it costs.
      toldMetered_ = true;
      WriteProductLog("The network is metered; the download started by hand goes on over it");
    }
  }
  changed_.notify_all();
  if (changed && onHeldChange_) onHeldChange_();
}

void CMeteredGate::Override() {
  {
    std::lock_guard lock(m_);
    // A Resume after the user's own pause says nothing about metered networks.
    if (!HeldLocked()) return;
    overridden_ = true;
    WriteProductLog("Resume pressed: the download goes on over the metered network for this run");
  }
  changed_.notify_all();
  if (onHeldChange_) onHeldChange_();
}

bool CMeteredGate::Held() const {
  std::lock_guard lock(m_);
  return HeldLocked();
}

bool CMeteredGate::WaitUntilOpen(const std::function<bool()>& cancelled) {
  // A run started by hand never waits; it only reports whether it was cancelled.
  if (!startedAtLogOn_) return !cancelled();
  std::unique_lock lock(m_);
  for (;;) {
    if (cancelled()) return false;
    // Before the first answer, a log-on run waits up to kFirstAnswerWait from made_; after that,
    // only the held state decides.
    const bool unanswered = !answered_ && std::chrono::steady_clock::now() < made_ + kFirstAnswerWait;
    if (!unanswered && !HeldLocked()) return true;
    // The timed wait lets cancelled be checked every kCancelPoll even when no notification comes.
    changed_.wait_for(lock, kCancelPoll);
  }
}
