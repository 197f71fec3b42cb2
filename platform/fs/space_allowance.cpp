/*
 * A mutex-guarded byte budget: Take grants what is left up to the request, Give adds bytes back,
 * and Set replaces the count outright.
 */
#include "platform/fs/space_allowance.h"

#include <algorithm>

namespace platform {

void SpaceAllowance::Set(uint64_t bytes) {
  std::lock_guard lock(m_);
  left_ = bytes;
}

uint64_t SpaceAllowance::Take(uint64_t wanted) {
  std::lock_guard lock(m_);
  // With 10 left and 15 wanted, 10 are granted and 0 remain, so left_ never wraps below zero.
  const uint64_t granted = std::min(wanted, left_);
  left_ -= granted;
  return granted;
}

void SpaceAllowance::Give(uint64_t bytes) {
  std::lock_guard lock(m_);
  left_ += bytes;
}

uint64_t SpaceAllowance::Left() {
  std::lock_guard lock(m_);
  return left_;
}

}  // namespace platform
