#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "http/request_budget.h"
#include "http/transfer_activity.h"
#include "platform/fs/space_allowance.h"
#include "platform/net/session.h"

// A body that brings fewer than `bytes` in `window` is given up like a time-out: a server trickling
// a byte now and then never falls silent long enough for the receive time-out.
struct HttpLowSpeedLimit {
  uint32_t bytes = 1024;
  std::chrono::milliseconds window{60000};
};

// What a CWinHttpManager is made with, set once by whoever owns the purpose (a download's ranges,
// its signature, the reachability probe) and handed to every manager made for it.
struct HttpManagerSettings {
  // Polled by every wait; empty: the manager never stops early.
  platform::net::AbortPredicate stopRequested;
  // Every request waits for room in it first; null: none.
  std::shared_ptr<CRequestBudget> requestBudget;
  // Goes into the session, so borrowers of the session share the lender's.
  HttpLowSpeedLimit lowSpeedLimit;
  // The part file's writes also draw on it; null: only the file system limits them.
  std::shared_ptr<platform::SpaceAllowance> partFileSpace;
  // Where every connection of the download notes its arrivals; null: a silent connection is given
  // up only under the low-speed limit.
  std::shared_ptr<CTransferActivity> activity;
};
