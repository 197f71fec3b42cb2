#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/retry_backoff.h"
#include "http/failure_reason.h"
#include "http/request_budget.h"

// What the window keeps across the attempts of one run: the back-off between failed sessions, the
// request budget that every request of this process draws on, and why the last session failed (shown
// while waiting for the next one). Thread-safe: a driver thread that outlived its bounded wait may
// still report into it.
class CSessionRetry {
 public:
  using Ms = std::chrono::milliseconds;

  CSessionRetry(std::shared_ptr<CRequestBudget> budget, CRetryBackoff backoff)
      : budget_(std::move(budget)), backoff_(std::move(backoff)) {}

  const std::shared_ptr<CRequestBudget>& Budget() const { return budget_; }
  // Records how a session ended; returns the wait before the next one.
  // A failure that asks for room on this machine waits for it (the driver watches the disk without
  // asking the server) and is retried within kLongestRoomWait of the room coming back.
  static constexpr Ms kLongestRoomWait{60000};
  // `offline`: this machine had no network when the session ended.
  Ms SessionEnded(Ms now, bool movedBytes, std::optional<Ms> retryAfter, FailureReason failure,
                  bool offline = false);
  // Returns the wait before the next probe.
  Ms ProbeFailed(Ms now, bool offline = false);
  void ServerAnswered();
  Ms NextSessionAt() const;
  // When the wait that NextSessionAt ends was drawn, if this machine had no network then. Such a
  // wait is for this machine's network, not for the server, and is over once the network comes back;
  // one the server asked for (Retry-After) never is.
  std::optional<Ms> OfflineWaitSince() const;
  // The statistics line while waiting: the last failure's text; empty: "Connecting...".
  std::string WaitText() const;
  FailureReason LastFailure() const;

 private:
  const std::shared_ptr<CRequestBudget> budget_;
  mutable std::mutex m_;
  CRetryBackoff backoff_;  // guarded by m_
  FailureReason failure_;  // guarded by m_; why the last session failed
  std::optional<Ms> offlineWaitSince_;  // guarded by m_
};
