#include "app/zef_tray_icon.h"

#include <array>

#include "app/progress_text.h"
#include "platform/ui/resources.h"
#include "platform/ui/tray_icon.h"

using namespace platform::ui;

namespace {
constexpr int kTrayIconSize = 16;
}

void CZefTrayIcon::LoadIcons() {
  std::lock_guard lock(m_);
  for (int i = 0; i < 2; ++i) {
    if (std::optional<Bitmap> icon = LoadIconResource(i == 0 ? kIconFirst : kIconSecond, kTrayIconSize)) {
      icons_[i] = std::make_shared<const Bitmap>(std::move(*icon));
    }
  }
}

void CZefTrayIcon::Add() { Notify(int(TrayAction::Add), 0, false); }

void CZefTrayIcon::Modify(int frame) { Notify(int(TrayAction::Modify), frame, true); }

void CZefTrayIcon::SetReason(const std::string& reason) {
  {
    std::lock_guard lock(m_);
    reason_ = reason;
  }
  Modify(0);
}

void CZefTrayIcon::Delete() { Notify(int(TrayAction::Delete), 0, false); }

void CZefTrayIcon::Detach() {
  std::lock_guard lock(m_);
  window_ = nullptr;
}

void CZefTrayIcon::StartAnimation() {
  stopEvent.Reset();
  startEvent.Set();
}

void CZefTrayIcon::Notify(int action, int frame, bool percentTip) {
  std::lock_guard lock(m_);
  if (!window_) return;
  // Every change carries the whole record: window, id, callback, icon and tooltip.
  TrayIconData data;
  data.window = window_;
  data.id = kIconId;
  data.callbackMessage = WM_TRAYNOTIFY;
  data.icon = icons_[frame == 0 ? 0 : 1];
  if (!reason_.empty()) data.tip = reason_;
  else data.tip = percentTip ? TrayTipText(lastPercent.load()) : kTip;
  // Adding an icon that exists or removing one that is gone changes nothing.
  NotifyTrayIcon(TrayAction(action), data);
}

int TrayThreadProc(const std::shared_ptr<CZefTrayIcon>& tray) {
  if (!tray) return 0;
  try {
    std::array<platform::Event*, 3> events{&tray->startEvent, &tray->stopEvent, &tray->quitEvent};
    int frame = 0;
    bool animating = false;
    for (;;) {
      // Between a stop and the next start nothing is due: the thread sleeps until an event.
      switch (platform::WaitAny(events, animating ? CZefTrayIcon::kAnimationStepMs : platform::kInfinite)) {
        case platform::kWaitAnyTimeout:
          if (animating) {
            tray->Modify(frame);
            frame = 1 - frame;
          }
          break;
        case 0:
          animating = true;
          tray->Modify(frame);
          frame = 1 - frame;
          tray->startEvent.Reset();
          break;
        case 1:
          // The icon is gone already: deleting it here as well could remove the one that a hide
          // after the stop has added again, and leave a hidden window without a way back.
          animating = false;
          tray->stopEvent.Reset();
          break;
        case 2:
          return 0;
        default:
          break;
      }
    }
  } catch (...) {
    return 0;
  }
}
