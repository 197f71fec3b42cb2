/*
 * Gives tests a backend with no display: the desktop is attached with a StatusNotifier tray host,
 * and the user-interface loop sleeps in Wait until another thread calls Wake or the deadline
 * passes.
 */
#include "platform/ui/headless_backend.h"

#include "platform/ui/desktop.h"

namespace platform::ui {

void HeadlessBackend::Attach(Desktop& desktop) { desktop.SetTrayHost(TrayHost::StatusNotifier); }

void HeadlessBackend::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  if (deadline) {
    wake_.wait_until(lock, *deadline, [this] { return woken_; });
  } else {
    wake_.wait(lock, [this] { return woken_; });
  }
  // The flag is cleared whether the wait ended by a wake or by the deadline, so a Wake that came
  // before Wait is used by the next Wait and not lost.
  woken_ = false;
}

void HeadlessBackend::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

std::unique_ptr<Desktop> MakeHeadlessDesktop(Rect workArea, int scale) {
  return std::make_unique<Desktop>(std::make_unique<HeadlessBackend>(workArea, scale));
}

}  // namespace platform::ui
