#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ui/backend.h"

namespace platform::ui {

// A backend without a display: windows live only in their backing bitmaps, input comes from
// Desktop::InjectMouse and InjectKey. For tests.
class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(Rect workArea = {0, 0, 1280, 800}, int scale = 1) : workArea_(workArea), scale_(scale) {}

  void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  void Wake() override;
  Rect WorkArea() const override { return workArea_; }
  int DeviceScale() const override { return scale_; }

 private:
  const Rect workArea_;
  const int scale_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;  // guarded by mutex_
};

// A desktop over a headless backend.
std::unique_ptr<class Desktop> MakeHeadlessDesktop(Rect workArea = {0, 0, 1280, 800}, int scale = 1);

}  // namespace platform::ui
