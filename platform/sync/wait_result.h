#pragma once

#include <cstdint>

namespace platform {

// Outcome of waiting on a synchronisation object.
enum class WaitResult {
  Signaled,   // the object was set or the mutex is now owned
  Abandoned,  // the mutex is now owned, but its previous owner ended while holding it
  Timeout,
  Failed,     // missing or closed object, or a system error
};

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace platform
