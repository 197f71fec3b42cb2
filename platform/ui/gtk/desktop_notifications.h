#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/ui/notification.h"

namespace platform::ui::gtk {

// Notifications through the session's org.freedesktop.Notifications server. A notification's
// default action runs its callback on the main context. Main-context thread only.
class DesktopNotifications {
 public:
  // `appId` goes out as the desktop-entry hint, so the desktop knows whose notification it is.
  DesktopNotifications(GDBusConnection* bus, std::string appId);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void Show(const DesktopNotification& n, std::function<void()> onDefault);

 private:
  void OnSignal(const char* name, GVariant* parameters);

  GDBusConnection* bus_;
  const std::string appId_;
  GCancellable* cancellable_;
  guint signals_ = 0;
  std::map<uint32_t, std::function<void()>> pending_;  // by the server's id
};

}  // namespace platform::ui::gtk
