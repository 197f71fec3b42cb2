#pragma once

#include <chrono>
#include <thread>

namespace zeftest {

// Polls `condition` every few milliseconds until it holds (true) or `bound` has passed (false). The
// default bound is generous so that a loaded machine never fails a test that is merely slow.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zeftest
