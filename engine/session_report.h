#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "http/failure_reason.h"

// How one download attempt went, as far as the wait before the next one cares.
struct SessionReport {
  // Some body bytes reached the disk and were kept: a result refused afterwards (a digest that does
  // not match, a file that changed on the server) moved nothing.
  bool movedBytes = false;
  std::optional<std::chrono::seconds> retryAfter;  // the longest wait a 503 or 429 answer asked for
  FailureReason failure;                            // why the attempt got no installer, if known
};
