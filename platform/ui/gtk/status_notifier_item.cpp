/*
 * Publishes tray icons on the session bus. StatusNotifierWatch tracks whether a watcher owns its
 * name and reports a registered host: it first does one blocking property read, then re-reads
 * asynchronously whenever the name appears or the watcher sends any signal, and it calls back only
 * on a change. StatusNotifierItem exports one object described by kItemXml under a bus name of its
 * own, registers that name with the watcher once the name is acquired, and answers property reads
 * from its cached title, tooltip and pixmap. Each setter emits a change signal only when its value
 * differs from the cached one.
 */
#include "platform/ui/gtk/status_notifier_item.h"

#include <unistd.h>

#include <atomic>
#include <optional>

namespace platform::ui::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";

// The property types here must match the GVariants that Property() builds: 'a(iiay)' is what
// Pixmaps returns, and '(sa(iiay)ss)' is the ToolTip tuple.
constexpr const char* kItemXml =
    "<node>"
    " <interface name='org.kde.StatusNotifierItem'>"
    "  <property name='Category' type='s' access='read'/>"
    "  <property name='Id' type='s' access='read'/>"
    "  <property name='Title' type='s' access='read'/>"
    "  <property name='Status' type='s' access='read'/>"
    "  <property name='WindowId' type='i' access='read'/>"
    "  <property name='IconName' type='s' access='read'/>"
    "  <property name='IconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='OverlayIconName' type='s' access='read'/>"
    "  <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='AttentionIconName' type='s' access='read'/>"
    "  <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "  <property name='ItemIsMenu' type='b' access='read'/>"
    "  <method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "  <method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "  <method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "  <method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    "  <signal name='NewTitle'/>"
    "  <signal name='NewIcon'/>"
    "  <signal name='NewToolTip'/>"
    "  <signal name='NewStatus'><arg type='s'/></signal>"
    " </interface>"
    "</node>";

GDBusInterfaceInfo* ItemInterfaceInfo() {
  // Parsed once and kept for the process: GDBus holds on to it for every registered object.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  // If the XML does not parse, node stays null for the whole process, and every item constructor
  // skips registration.
  return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

// Builds an array with at most one entry. A 16x16 icon gives one (16, 16, 1024 bytes) entry, and
// an empty argb gives an empty array, which is how the unused overlay and attention pixmaps are
// answered.
GVariant* Pixmaps(int width, int height, const std::vector<uint8_t>& argb) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (!argb.empty()) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// Cancellation is told apart from other errors because only the owner's destructor cancels, and
// after that the owner must not be touched.
bool Cancelled(GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// How long a start waits for the watcher to say whether a host shows items.
constexpr int kFirstAnswerMs = 2000;

// The watcher's answer to IsStatusNotifierHostRegistered; takes the reply. A watcher that cannot
// say whether a host listens (no reply) is gone or broken: nobody shows items.
bool HostRegistered(GVariant* reply) {
  // A null reply comes from a failed, refused or timed-out call.
  if (!reply) return false;
  GVariant* value = nullptr;
  // Properties.Get wraps the value in a variant, so the type is checked before reading a boolean
  // from it.
  g_variant_get(reply, "(v)", &value);
  const bool hosted = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  // The reply is consumed here, so callers must not unref it themselves.
  g_variant_unref(reply);
  return hosted;
}

}  // namespace

// ------------------------------------------------------------------ watcher

StatusNotifierWatch::StatusNotifierWatch(GDBusConnection* bus, std::function<void(bool)> changed)
    : bus_(bus), changed_(std::move(changed)), cancellable_(g_cancellable_new()) {
  // The first answer is awaited: a window closed to the tray right after it appears must already
  // know whether a tray will show it, or it would wait minimised beside a working tray.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kFirstAnswerMs, nullptr, nullptr);
  // The sync call above blocks for at most kFirstAnswerMs. NO_AUTO_START keeps the question from
  // launching a watcher, so an absent one yields a null reply and false.
  available_ = HostRegistered(reply);
  // The appeared callback triggers a fresh read rather than assuming a host. The vanished callback
  // sets unavailable directly, since there is nobody left to ask.
  nameWatch_ = g_bus_watch_name_on_connection(
      bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<StatusNotifierWatch*>(self)->ReadHostRegistered();
      },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StatusNotifierWatch*>(self)->Set(false); }, this,
      nullptr);
  // Hosts come and go while the watcher stays: any of its signals is a reason to look again.
  hostSignal_ = g_dbus_connection_signal_subscribe(
      bus_, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
        // The signal's member and arguments are ignored; the reply of the re-read decides, and Set
        // filters out repeats.
        static_cast<StatusNotifierWatch*>(self)->ReadHostRegistered();
      },
      this, nullptr);
}

StatusNotifierWatch::~StatusNotifierWatch() {
  // Cancelling first makes pending ReadHostRegistered replies finish as cancelled and return
  // without using this object.
  g_cancellable_cancel(cancellable_);
  if (hostSignal_) g_dbus_connection_signal_unsubscribe(bus_, hostSignal_);
  if (nameWatch_) g_bus_unwatch_name(nameWatch_);
  g_object_unref(cancellable_);
}

// This is an asynchronous Get with the default timeout. The answer goes through Set, so the
// callback fires only when availability actually flips.
void StatusNotifierWatch::ReadHostRegistered() {
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Only the destructor cancels, so the watch may already be freed and self must not be
        // used.
        if (Cancelled(error)) {
          g_error_free(error);
          return;
        }
        // Any other error leaves reply null, which HostRegistered turns into false, so a watcher
        // that cannot answer counts as unavailable.
        if (error) g_error_free(error);
        static_cast<StatusNotifierWatch*>(self)->Set(HostRegistered(reply));
      },
      this);
}

// Skipping equal values keeps the owner's callback to real transitions, for example no call when a
// re-read confirms a host that was already known.
void StatusNotifierWatch::Set(bool available) {
  if (available == available_) return;
  available_ = available;
  if (changed_) changed_(available);
}

// ------------------------------------------------------------------ item

const GDBusInterfaceVTable StatusNotifierItem::kVTable = {
    // method call
    [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
       GDBusMethodInvocation* invocation, gpointer self) {
      // Each method gets an empty reply. Only Activate, SecondaryActivate and ContextMenu map to a
      // click, while Scroll and anything else are acknowledged and dropped.
      auto* item = static_cast<StatusNotifierItem*>(self);
      const std::string name = method;
      std::optional<Click> click;
      if (name == "Activate") click = Click::Primary;
      else if (name == "SecondaryActivate") click = Click::Secondary;
      else if (name == "ContextMenu") click = Click::Context;
      // The reply is sent before the owner's callback runs, so the caller on the bus does not wait
      // on whatever the click starts.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (click && item->clicked_) item->clicked_(*click);
    },
    // get property
    [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
       gpointer self) -> GVariant* {
      GVariant* value = static_cast<StatusNotifierItem*>(self)->Property(property);
      // A null from Property means the name is not served, which GDBus reports to the caller as
      // UnknownProperty.
      if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
      return value;
    },
    nullptr,
    {}};

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string id, std::function<void(Click)> clicked)
    : bus_(bus), id_(std::move(id)), clicked_(std::move(clicked)), cancellable_(g_cancellable_new()) {
  // Together, the pid and a process-wide counter make each item's name distinct; pid 4242's third
  // item becomes org.kde.StatusNotifierItem-4242-3.
  static std::atomic<unsigned> serial{0};
  busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  if (GDBusInterfaceInfo* info = ItemInterfaceInfo()) {
    object_ = g_dbus_connection_register_object(bus_, kItemPath, info, &kVTable, this, nullptr, nullptr);
  }
  // Without an exported object no name is requested, and Emit stays silent.
  if (!object_) return;
  name_ = g_bus_own_name_on_connection(
      bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        // Register checks this flag, and the lost callback below clears it, so the watcher is only
        // sent a name this connection holds.
        item->nameAcquired_ = true;
        item->Register();
      },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StatusNotifierItem*>(self)->nameAcquired_ = false; },
      this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
  // Cancelling first drops the pending RegisterStatusNotifierItem replies.
  g_cancellable_cancel(cancellable_);
  // Releasing the name is what tells the watcher and its hosts that the item is gone.
  if (name_) g_bus_unown_name(name_);
  if (object_) g_dbus_connection_unregister_object(bus_, object_);
  g_object_unref(cancellable_);
}

// Registration is fire-and-forget: the result is read only to free it, and an absent watcher
// leaves nothing to retry here.
void StatusNotifierItem::Register() {
  if (!nameAcquired_) return;
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                         [](GObject* source, GAsyncResult* result, gpointer) {
                           // No watcher yet is normal: the item registers again when one appears.
                           GError* error = nullptr;
                           GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                           if (reply) g_variant_unref(reply);
                           if (error) g_error_free(error);
                         },
                         nullptr);
}

void StatusNotifierItem::SetIcon(int width, int height, std::vector<uint8_t> argb) {
  // An unchanged frame, with the same size and bytes, sends no NewIcon, so hosts do not re-fetch
  // the pixmap.
  if (width == iconWidth_ && height == iconHeight_ && argb == icon_) return;
  iconWidth_ = width;
  iconHeight_ = height;
  icon_ = std::move(argb);
  Emit("NewIcon");
}

void StatusNotifierItem::SetToolTip(const std::string& text) {
  if (text == toolTip_) return;
  toolTip_ = text;
  Emit("NewToolTip");
}

void StatusNotifierItem::SetTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  Emit("NewTitle");
}

// With a null destination the signal is broadcast. Hosts react by reading the matching property
// again.
void StatusNotifierItem::Emit(const char* signal) {
  if (!object_) return;
  g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
}

GVariant* StatusNotifierItem::Property(const char* name) const {
  const std::string p = name;
  // Category, Status, WindowId and the empty icon names are fixed, so hosts draw only from
  // IconPixmap.
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(id_.c_str());
  if (p == "Title") return g_variant_new_string(title_.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
  if (p == "IconPixmap") return Pixmaps(iconWidth_, iconHeight_, icon_);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return Pixmaps(0, 0, {});
  // The tuple holds an icon name, pixmaps, title and description. The text goes into the title
  // slot, and the rest is empty.
  if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", Pixmaps(0, 0, {}), toolTip_.c_str(), "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // An unrecognised name returns null, which the get-property handler turns into an error.
  return nullptr;
}

}  // namespace platform::ui::gtk
