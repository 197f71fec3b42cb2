#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/ui/notification.h"

namespace platform::ui::gtk {

// Notifications through the session's org.freedesktop.Notifications server. A notification's
// default action runs its callback on the main context, with the activation token the server sent
// for the user's click (empty when it sent none). Main-context thread only.
class DesktopNotifications {
 public:
  // `appId` goes out as the desktop-entry hint, so the desktop knows whose notification it is.
  DesktopNotifications(GDBusConnection* bus, std::string appId);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  using OnDefault = std::function<void(const std::string& activationToken)>;
  void Show(const DesktopNotification& n, OnDefault onDefault);

 private:
  void OnSignal(const char* name, GVariant* parameters);

  GDBusConnection* bus_;
  const std::string appId_;
  GCancellable* cancellable_;
  guint signals_ = 0;
  std::map<uint32_t, OnDefault> pending_;       // by the server's id
  std::map<uint32_t, std::string> tokens_;      // by the server's id, until its action comes
};

}  // namespace platform::ui::gtk
