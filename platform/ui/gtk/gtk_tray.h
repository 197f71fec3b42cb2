#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/gtk/status_notifier_item.h"
#include "platform/ui/tray_icon.h"

namespace platform::ui {
class Desktop;
}

namespace platform::ui::gtk {

// The desktop's notification-area icons on whichever host is there: a StatusNotifierItem where a
// watcher with a host exists, else an XEmbed icon where a tray manager owns the tray selection, else
// nothing (the desktop is told, so that windows do not vanish into a tray nobody shows). Follows
// hosts as they come and go and moves the icons over. Main-context thread only.
class GtkTray {
 public:
  // `bus` is the session bus or null; `appId` names the items.
  GtkTray(Desktop& desktop, GDBusConnection* bus, std::string appId);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  // An icon was added or changed (state non-null) or deleted.
  void IconChanged(uint64_t key, const TrayIconState* state);

 private:
  struct Entry {
    TrayIconState state;
    std::unique_ptr<StatusNotifierItem> item;
    GtkStatusIcon* statusIcon = nullptr;
    std::shared_ptr<const Bitmap> shownIcon;  // what the status icon shows now
  };

  // Looks at the hosts again; on a change moves every icon and tells the desktop.
  void Recheck();
  TrayHost Probe() const;
  void Present(uint64_t key, Entry& entry);
  void Withdraw(Entry& entry);

  Desktop& desktop_;
  GDBusConnection* bus_;
  const std::string appId_;
  std::unique_ptr<StatusNotifierWatch> watch_;
  guint xembedPoll_ = 0;
  TrayHost host_ = TrayHost::None;
  std::map<uint64_t, Entry> icons_;
};

}  // namespace platform::ui::gtk
