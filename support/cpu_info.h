#pragma once

#include <cstdint>

// Facts about the machine the program runs on.
class CCPUInfo {
 public:
  virtual ~CCPUInfo() = default;

  // Non-zero when the operating system is 64-bit, whatever this program's own build; 0 otherwise and
  // on every failure, so that a failure selects the 32-bit installer.
  int32_t isOS64bit();
};
