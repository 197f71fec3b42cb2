#pragma once

#include <cstdint>

// The download window's session state word.
enum SessionState : int32_t {
  Running = 0,
  Failed = 2,
  Completed = 3,
};
