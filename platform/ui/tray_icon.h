#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/bitmap.h"
#include "platform/ui/constants.h"

namespace platform::ui {

class Window;

enum class TrayAction { Add, Modify, Delete };

// What shows notification-area icons on this desktop: nothing, a StatusNotifierItem host over D-Bus,
// or an XEmbed tray manager. Without a host an added icon is kept but nobody sees it.
enum class TrayHost { None, StatusNotifier, XEmbed };

// One notification-area icon as its owner describes it. The callback message is posted to the
// window with wParam = id and lParam = the mouse message (msg::LButtonDown, msg::MouseMove, ...).
struct TrayIconData {
  Window* window = nullptr;
  uint32_t id = 0;
  MessageId callbackMessage = 0;
  std::shared_ptr<const Bitmap> icon;
  std::string tip;
};

// The icon as the desktop keeps it.
struct TrayIconState {
  uint32_t windowHandle = 0;
  uint32_t id = 0;
  MessageId callbackMessage = 0;
  std::shared_ptr<const Bitmap> icon;
  std::string tip;
};

// Adds, changes or deletes an icon; false when adding one that exists or changing or deleting one
// that does not (nothing changes then). Any thread.
bool NotifyTrayIcon(TrayAction action, const TrayIconData& data);

}  // namespace platform::ui
