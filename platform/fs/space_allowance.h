#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

// Room for the writes of the files that share it, on top of what their file system allows: a
// write past it fails as on a full disk (ENOSPC) after writing what fit. Raising it is freeing
// space. Lets a caller hold a download to a size of its choosing. Thread-safe.
class SpaceAllowance {
 public:
  explicit SpaceAllowance(uint64_t bytes) : left_(bytes) {}
  void Set(uint64_t bytes);
  // Takes up to `wanted` bytes; the count granted.
  uint64_t Take(uint64_t wanted);
  // Puts back bytes taken that were not used after all.
  void Give(uint64_t bytes);
  uint64_t Left();

 private:
  std::mutex m_;
  uint64_t left_;  // guarded by m_
};

}  // namespace platform
