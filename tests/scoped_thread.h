#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace zeftest {

// A thread a test starts and must end. A failed ASSERT returns from the test while the thread still
// runs; a plain std::thread would then end the whole process in std::terminate and the failure would
// never be reported. Leaving the scope with the thread unjoined calls `stop` (which must make the
// thread's work return: raise a stop flag, pump the loop it waits for) and joins.
class ScopedThread {
 public:
  ScopedThread(std::function<void()> work, std::function<void()> stop)
      : stop_(std::move(stop)), thread_(std::move(work)) {}
  ~ScopedThread() {
    if (!thread_.joinable()) return;
    stop_();
    thread_.join();
  }
  ScopedThread(const ScopedThread&) = delete;
  ScopedThread& operator=(const ScopedThread&) = delete;

  // Waits for the work to end by itself.
  void Join() { thread_.join(); }

 private:
  std::function<void()> stop_;
  std::thread thread_;  // last: starts once stop_ is in place
};

}  // namespace zeftest
