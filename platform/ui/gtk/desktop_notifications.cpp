/*
 * Sends notifications to the session's freedesktop notification server and routes its signals back
 * to callbacks. Show makes an asynchronous Notify call with one default action and a desktop-entry
 * hint; the id in the reply becomes the key in pending_ when a callback was given. OnSignal,
 * subscribed in the constructor, keeps ActivationToken strings for pending ids, runs and forgets
 * the callback on the default ActionInvoked, and drops both entries on NotificationClosed. The
 * destructor cancels outstanding calls before unsubscribing.
 */
#include "platform/ui/gtk/desktop_notifications.h"

#include <cstring>
#include <memory>
#include <string>

namespace platform::ui::gtk {

namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kDefaultAction = "default";
constexpr const char* kDefaultActionLabel = "Show";

// Heap state for one Notify call, owned by its completion callback, which frees it whether or not
// the call succeeded.
struct PendingCall {
  DesktopNotifications* owner;
  DesktopNotifications::OnDefault onDefault;
};

}  // namespace

DesktopNotifications::DesktopNotifications(GDBusConnection* bus, std::string appId)
    : bus_(bus), appId_(std::move(appId)), cancellable_(g_cancellable_new()) {
  // Holds its own reference to the bus, released in the destructor.
  g_object_ref(bus_);
  // Sender, interface and path are matched, any member name; `this` is passed with no destroy
  // notify, so the subscription has to be removed before the object dies, as the destructor does.
  signals_ = g_dbus_connection_signal_subscribe(
      bus_, kServer, kServer, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
         gpointer self) { static_cast<DesktopNotifications*>(self)->OnSignal(signal, parameters); },
      this, nullptr);
}

DesktopNotifications::~DesktopNotifications() {
  // Cancelling first makes completions that still run see an error instead of reaching this object
  // through call->owner.
  g_cancellable_cancel(cancellable_);
  if (signals_) g_dbus_connection_signal_unsubscribe(bus_, signals_);
  g_object_unref(cancellable_);
  g_object_unref(bus_);
}

void DesktopNotifications::Show(const DesktopNotification& n, OnDefault onDefault) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions go as key and label pairs: "default" is the key the server reports back, "Show" is
  // what the user sees.
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", kDefaultActionLabel);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(appId_.c_str()));
  // Fields in order: app name, replaces-id 0 for a new notification, empty icon, summary, body,
  // actions, hints, and expire timeout -1 for the server's default.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", n.appName.c_str(), 0u, "", n.summary.c_str(),
                                       n.body.c_str(), &actions, &hints, -1);
  auto* call = new PendingCall{this, std::move(onDefault)};
  g_dbus_connection_call(
      bus_, kServer, kPath, kServer, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Cancelled (the owner is gone) or no server: the notification is simply not shown.
        if (!reply) {
          g_error_free(error);
          return;
        }
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        // Without a callback nothing is kept, so later signals for that id are ignored.
        if (call->onDefault) call->owner->pending_[id] = std::move(call->onDefault);
      },
      call);
}

void DesktopNotifications::OnSignal(const char* name, GVariant* parameters) {
  guint32 id = 0;
  if (std::strcmp(name, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    // Sent just before the action: the proof of the user's click that lets the window take the focus.
    const gchar* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    // Tokens are kept only for notifications with a callback waiting.
    if (pending_.count(id)) tokens_[id] = token;
  } else if (std::strcmp(name, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = pending_.find(id);
    // Ids that are not pending (already invoked, closed, or shown without a callback) and
    // non-default actions are ignored.
    if (it == pending_.end() || std::strcmp(action, kDefaultAction) != 0) return;
    OnDefault onDefault = std::move(it->second);
    // Erased before the callback runs, so a second ActionInvoked for the same id finds nothing.
    pending_.erase(it);
    std::string token;
    if (auto t = tokens_.find(id); t != tokens_.end()) token = std::move(t->second);
    tokens_.erase(id);
    onDefault(token);
  } else if (std::strcmp(name, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    // The close reason is read but not used: any close forgets the id.
    g_variant_get(parameters, "(uu)", &id, &reason);
    pending_.erase(id);
    tokens_.erase(id);
  }
}

}  // namespace platform::ui::gtk
