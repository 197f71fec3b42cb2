#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui::gtk {

// The session bus's org.kde.StatusNotifierWatcher: available while one owns its name and reports a
// host that shows items. Follows the name owner and the host registrations.
class StatusNotifierWatch {
 public:
  // `changed` runs on the main context whenever availability changes.
  StatusNotifierWatch(GDBusConnection* bus, std::function<void(bool)> changed);
  ~StatusNotifierWatch();
  StatusNotifierWatch(const StatusNotifierWatch&) = delete;
  StatusNotifierWatch& operator=(const StatusNotifierWatch&) = delete;

  bool Available() const { return available_; }

 private:
  void ReadHostRegistered();
  void Set(bool available);

  GDBusConnection* bus_;
  std::function<void(bool)> changed_;
  GCancellable* cancellable_;
  guint nameWatch_ = 0;
  guint hostSignal_ = 0;
  bool available_ = false;
};

// One icon as a StatusNotifierItem: a bus name of its own, the item object at /StatusNotifierItem,
// registered with the watcher whenever one is there. Main-context thread only.
class StatusNotifierItem {
 public:
  enum class Click { Primary, Secondary, Context };

  StatusNotifierItem(GDBusConnection* bus, std::string id, std::function<void(Click)> clicked);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The icon as ARGB32 pixels, each in network byte order, row by row.
  void SetIcon(int width, int height, std::vector<uint8_t> argb);
  void SetToolTip(const std::string& text);
  void SetTitle(const std::string& title);
  // Registers with the watcher (again, after one has appeared).
  void Register();
  // The item's bus name.
  const std::string& BusName() const { return busName_; }

 private:
  static const GDBusInterfaceVTable kVTable;
  GVariant* Property(const char* name) const;
  void Emit(const char* signal);

  GDBusConnection* bus_;
  const std::string id_;
  const std::function<void(Click)> clicked_;
  std::string busName_;
  GCancellable* cancellable_;
  guint object_ = 0;
  guint name_ = 0;
  bool nameAcquired_ = false;
  std::string title_;
  std::string toolTip_;
  int iconWidth_ = 0;
  int iconHeight_ = 0;
  std::vector<uint8_t> icon_;
};

}  // namespace platform::ui::gtk
