#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sync/event.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/constants.h"
#include "platform/ui/window.h"
#include "resources/resource_ids.h"

// Tray icon callback message of the download window.
inline constexpr platform::ui::MessageId WM_TRAYNOTIFY = platform::ui::msg::User + 101;

// The download window's notification-area icon: the record that the user-interface thread, the
// session driver thread and the tray thread all fill and hand to the tray, its three events, and
// the last percent that the tooltip shows. Shared with the tray thread, so a tray thread that
// outlives its bounded wait still finds it alive; once the window detaches, nothing reaches the
// window any more.
class CZefTrayIcon {
 public:
  static constexpr uint32_t kIconId = 1;
  static constexpr int kIconFirst = resource_id::kTrayIconFirst;
  static constexpr int kIconSecond = resource_id::kTrayIconSecond;
  static constexpr uint32_t kAnimationStepMs = 500;
  static constexpr const char* kTip = "Quorvel Downloading...";

  explicit CZefTrayIcon(platform::ui::Window* window) : window_(window) {}

  // Loads the two animation frames (icons kIconFirst and kIconSecond).
  void LoadIcons();
  // Adds the icon with the first frame and the plain tooltip.
  void Add();
  // Changes the icon to frame 0 or 1 with the percent tooltip.
  void Modify(int frame);
  // Why the download does not get on, shown as the tooltip in place of the others; empty withdraws
  // it. An icon in the tray shows the change at once.
  void SetReason(const std::string& reason);
  void Delete();
  // Cuts the record from the window; later calls change nothing.
  void Detach();
  // Has the tray thread animate the icon. A stop it has not handled yet came from an earlier
  // restore: it is dropped, so it cannot end the animation of the icon this hide shows.
  void StartAnimation();

  // The highest percent shown; the tooltip follows it.
  std::atomic<int32_t> lastPercent{0};

  // Manual-reset events: animate, stop animating and remove the icon, end the thread.
  platform::Event stopEvent{true};
  platform::Event startEvent{true};
  platform::Event quitEvent{true};

 private:
  void Notify(int action, int frame, bool percentTip);

  std::mutex m_;
  platform::ui::Window* window_ = nullptr;                 // guarded by m_; null once detached
  std::shared_ptr<const platform::ui::Bitmap> icons_[2];  // guarded by m_
  std::string reason_;                                     // guarded by m_
};

// The tray thread: animates the icon every 500 ms between the start and the stop event, until the
// quit event. Whoever sets the stop event removes the icon at once, so the thread only stops
// animating. Returns 0.
int TrayThreadProc(const std::shared_ptr<CZefTrayIcon>& tray);
