#pragma once

#include <chrono>
#include <optional>
#include <string>

// How one download attempt went, as far as the wait before the next one cares.
struct SessionReport {
  bool movedBytes = false;                          // some body bytes reached a part file
  std::optional<std::chrono::seconds> retryAfter;  // the longest wait a 503 or 429 answer asked for
  std::string writeFailure;                         // why a part file could not be written; empty if none
};
