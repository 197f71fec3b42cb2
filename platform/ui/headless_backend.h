#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/backend.h"

namespace platform::ui {

// A backend without a display: windows live only in their backing bitmaps, input comes from
// Desktop::InjectMouse and InjectKey, tray icons live in Desktop::TrayIcons (a StatusNotifier host
// until a test says otherwise). For tests.
class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(Rect workArea = {0, 0, 1280, 800}, int scale = 1) : workArea_(workArea), scale_(scale) {}

  void Attach(Desktop& desktop) override;
  void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  void Wake() override;
  Rect WorkArea() const override { return workArea_; }
  int DeviceScale() const override { return scale_; }
  bool TopLevelActive(Window&) override { return topLevelsActive; }
  void ShowNotification(const DesktopNotification& n, std::function<void()> onDefault) override {
    notifications.push_back({n, std::move(onDefault)});
  }

  // What tests see and set, on the user-interface thread.
  struct ShownNotification {
    DesktopNotification notification;
    std::function<void()> onDefault;
  };
  std::vector<ShownNotification> notifications;
  bool topLevelsActive = true;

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
