// Stand-ins for a desktop's services, for tests of the program on a virtual display and a private
// session bus. Each role is chosen by an argument; every event is one line on standard output:
//   --watcher        an org.kde.StatusNotifierWatcher with a host:  "registered <item bus name>",
//                    "unregistered <name>", "newicon <sender>", "newtooltip <sender>"
//   --notifications  an org.freedesktop.Notifications server:
//                    "notify <id>\t<app>\t<summary>\t<body>\t<actions>\t<desktop-entry hint>",
//                    and with --invoke-default it answers each one with its "default" action:
//                    "invoked <id>"; on an X display the action comes after an ActivationToken
//                    with the display's time, as a click on a notification would bring
//   --xembed-tray    an XEmbed tray manager on the X display: "docked <x> <y>" (screen point of
//                    the icon's centre)
// "ready" follows once every role has its name or selection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set by --invoke-default; then each Notify gets its default action answered 300 ms later.
bool gInvokeDefault = false;
// main counts one for itself and drops it only after starting every role, so "ready" can't be
// printed before a later role has asked for its name.
int gPending = 0;  // roles still waiting for their name

// Flushed at once so a test reading the pipe sees each line as it happens, not when the buffer
// fills.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Example: with --watcher --notifications the count goes to 3 (main, watcher, notifications), and
// the two name callbacks and main's own call bring it to 0 in any order.
void RoleReady() {
  if (--gPending == 0) Say("ready");
}

// Used only on the constant introspection strings here; a parse failure ends the process with
// status 2.
GDBusNodeInfo* Parse(const char* xml) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
  if (!node) {
    std::fprintf(stderr, "bad introspection: %s\n", error->message);
    std::exit(2);
  }
  return node;
}

// ------------------------------------------------------------------ StatusNotifierWatcher

constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    " <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    " <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    " <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    " <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    " <property name='ProtocolVersion' type='i' access='read'/>"
    " <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    " <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    " <signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

// Registered item names in the order they came, duplicates kept; RegisteredStatusNotifierItems
// reports this list.
std::vector<std::string> gItems;

// Only RegisterStatusNotifierItem has an effect; any other method, such as
// RegisterStatusNotifierHost, gets an empty reply.
void WatcherCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // "&s" borrows the string from parameters, so service is valid only while parameters lives.
    g_variant_get(parameters, "(&s)", &service);
    // An item may name itself by its bus name or by its object path on the caller's connection.
    std::string name = service[0] == '/' ? sender : service;
    gItems.push_back(name);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", name.c_str()), nullptr);
    // The vanished handler prints "unregistered" when the name loses its owner, or at once if it
    // has none; the watch id isn't kept, so the watch lasts for the process.
    g_bus_watch_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar* gone, gpointer) { Say(std::string("unregistered ") + gone); }, nullptr,
        nullptr);
    Say("registered " + name);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The host always counts as registered and the protocol version is 0; any other name, which can
// only be RegisteredStatusNotifierItems, gets the list.
GVariant* WatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& item : gItems) g_variant_builder_add(&builder, "s", item.c_str());
  return g_variant_builder_end(&builder);
}

// All properties are read-only, so there is no set handler.
const GDBusInterfaceVTable kWatcherVTable = {WatcherCall, WatcherProperty, nullptr, {}};

void StartWatcher(GDBusConnection* bus) {
  // Parsed once and kept, since the registration uses the interface info it holds.
  static GDBusNodeInfo* node = Parse(kWatcherXml);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &kWatcherVTable, nullptr,
                                    nullptr, nullptr);
  // As a host would, follow the items' changes.
  g_dbus_connection_signal_subscribe(
      bus, nullptr, "org.kde.StatusNotifierItem", nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal, GVariant*, gpointer) {
        if (std::strcmp(signal, "NewIcon") == 0) Say(std::string("newicon ") + sender);
        if (std::strcmp(signal, "NewToolTip") == 0) Say(std::string("newtooltip ") + sender);
      },
      nullptr, nullptr);
  // Counted before the name is requested; the acquired callback drops the count through RoleReady.
  ++gPending;
  // No replacement flags: if another owner has the name or takes it, the lost handler ends the
  // process with status 3.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { RoleReady(); },
      [](GDBusConnection*, const gchar*, gpointer) {
        Say("watcher name lost");
        std::exit(3);
      },
      nullptr, nullptr);
}

// ------------------------------------------------------------------ notifications

constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    " <method name='Notify'>"
    "  <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "  <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "  <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    " </method>"
    " <method name='CloseNotification'><arg type='u' direction='in'/></method>"
    " <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    " <method name='GetServerInformation'>"
    "  <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "  <arg type='s' direction='out'/>"
    " </method>"
    " <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    " <signal name='ActivationToken'><arg type='u'/><arg type='s'/></signal>"
    " <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

// The X display's time now as a startup id, as a notification server passes on a click; empty
// without an X display.
std::string ClickToken() {
  GdkDisplay* display = gdk_display_get_default();
  // ClickToken runs from the invoke timer even when no display was opened; then there is no token.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
  // A hidden 1×1 input-only window made once. The property-change mask is needed because the
  // server time is read from a property-change event on this window.
  static GdkWindow* clock = [] {
    GdkWindowAttr attr{};
    attr.window_type = GDK_WINDOW_TOPLEVEL;
    attr.wclass = GDK_INPUT_ONLY;
    attr.width = 1;
    attr.height = 1;
    attr.event_mask = GDK_PROPERTY_CHANGE_MASK;
    return gdk_window_new(nullptr, &attr, 0);
  }();
  // Example: a server time of 123456 gives "_TIME123456".
  return "_TIME" + std::to_string(gdk_x11_get_server_time(clock));
}

// What the delayed invoke needs after the call has returned; it holds its own copy of the sender's
// name.
struct Invocation {
  GDBusConnection* bus;
  std::string sender;
  guint32 id;
};

void NotificationsCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  // Ids start at 1 and rise by one with every Notify in the process.
  static guint32 lastId = 0;
  if (std::strcmp(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // "&s" borrows strings, while "@as" and "@a{sv}" take new references, which are dropped below.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    std::string actionText;
    GVariantIter iter;
    g_variant_iter_init(&iter, actions);
    // Each action is followed by a comma, e.g. ["default", "Open"] gives "default,Open,".
    for (const gchar* a = nullptr; g_variant_iter_next(&iter, "&s", &a);) actionText += std::string(a) + ",";
    const gchar* entry = "";
    // If the hint is missing or not a string, entry keeps its starting value.
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    const guint32 id = ++lastId;
    Say("notify " + std::to_string(id) + "\t" + app + "\t" + summary + "\t" + body + "\t" + actionText + "\t" +
        (entry ? entry : ""));
    g_variant_unref(actions);
    g_variant_unref(hints);
    // The id is returned first, so the caller knows it before any ActionInvoked can arrive.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    if (gInvokeDefault) {
      // Freed by the timer callback, which runs once.
      auto* later = new Invocation{bus, sender, id};
      g_timeout_add(300, [](gpointer data) -> gboolean {
        auto* inv = static_cast<Invocation*>(data);
        // The token goes out before ActionInvoked, so the caller already has it when it handles
        // the action; without X, only the action is sent.
        if (const std::string token = ClickToken(); !token.empty()) {
          // Sent to the notifying connection only, not broadcast.
          g_dbus_connection_emit_signal(inv->bus, inv->sender.c_str(), "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", "ActivationToken",
                                        g_variant_new("(us)", inv->id, token.c_str()), nullptr);
        }
        g_dbus_connection_emit_signal(inv->bus, inv->sender.c_str(), "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", inv->id, "default"), nullptr);
        // Flushed before "invoked" is printed, so a test that reads that line knows both signals
        // have been written to the bus.
        g_dbus_connection_flush_sync(inv->bus, nullptr, nullptr);
        Say("invoked " + std::to_string(inv->id));
        delete inv;
        return G_SOURCE_REMOVE;
      }, later);
    }
    return;
  }
  if (std::strcmp(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    return;
  }
  if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "zef-test", "zef", "1", "1.2"));
    return;
  }
  // CloseNotification and any other method get an empty reply and nothing more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The interface declares no properties, so there are no property handlers.
const GDBusInterfaceVTable kNotificationsVTable = {NotificationsCall, nullptr, nullptr, {}};

void StartNotifications(GDBusConnection* bus) {
  static GDBusNodeInfo* node = Parse(kNotificationsXml);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                    &kNotificationsVTable, nullptr, nullptr, nullptr);
  ++gPending;
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { RoleReady(); },
      [](GDBusConnection*, const gchar*, gpointer) {
        Say("notifications name lost");
        std::exit(3);
      },
      nullptr, nullptr);
}

// ------------------------------------------------------------------ XEmbed tray manager

GtkWidget* gTrayBox = nullptr;
// Interned in StartXEmbedTray before the filter is added.
Atom gOpcode = None;

// Prints the socket window's screen origin plus half its allocation, e.g. origin (30, 4) and 24×24
// give "docked 42 16".
void ReportDocked(GtkWidget* socket) {
  GdkWindow* window = gtk_widget_get_window(socket);
  // An unrealized socket has no window yet, so it reports nothing.
  if (!window) return;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(socket, &a);
  Say("docked " + std::to_string(x + a.width / 2) + " " + std::to_string(y + a.height / 2));
}

GdkFilterReturn TrayFilter(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* e = static_cast<XEvent*>(native);
  // Only tray opcode messages with opcode 0, a dock request, are taken; data.l[2] carries the
  // icon's window.
  if (e->type != ClientMessage || e->xclient.message_type != gOpcode || e->xclient.data.l[1] != 0)
    return GDK_FILTER_CONTINUE;
  const Window icon = Window(e->xclient.data.l[2]);
  // Each request gets its own 24×24 socket, packed left to right in the tray box.
  GtkWidget* socket = gtk_socket_new();
  gtk_widget_set_size_request(socket, 24, 24);
  gtk_box_pack_start(GTK_BOX(gTrayBox), socket, FALSE, FALSE, 0);
  gtk_widget_show(socket);
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK; the
  // report waits 200 ms after the plug arrives.
  g_signal_connect(socket, "plug-added", G_CALLBACK(+[](GtkSocket* s, gpointer) {
    // Report once the socket has its place on the screen.
    g_timeout_add(200, [](gpointer w) -> gboolean {
      ReportDocked(GTK_WIDGET(w));
      return G_SOURCE_REMOVE;
    }, s);
  }), nullptr);
  gtk_socket_add_id(GTK_SOCKET(socket), icon);
  // The message is consumed here, so GDK does not handle it further.
  return GDK_FILTER_REMOVE;
}

void StartXEmbedTray() {
  GdkDisplay* display = gdk_display_get_default();
  // The tray role needs X; without it, the process ends with status 2.
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    Say("no X display");
    std::exit(2);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "zef test tray");
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 32);
  gTrayBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(window), gTrayBox);
  // Showing realizes the window, so it has the X window id used below.
  gtk_widget_show_all(window);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window xid = GDK_WINDOW_XID(gdkWindow);
  // Example: screen 0 gives "_NET_SYSTEM_TRAY_S0".
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  Atom selection = XInternAtom(x, name.c_str(), False);
  gOpcode = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
  // The filter is in place before the selection is taken, so no dock request that follows is
  // missed.
  gdk_window_add_filter(gdkWindow, TrayFilter, nullptr);
  XSetSelectionOwner(x, selection, xid, CurrentTime);
  // Setting the owner reports no failure, so the owner is read back.
  if (XGetSelectionOwner(x, selection) != xid) {
    Say("tray selection taken");
    std::exit(3);
  }
  // A MANAGER message on the root window, carrying time, selection and owner window, tells clients
  // waiting for a tray manager that one is there.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = DefaultRootWindow(x);
  ev.xclient.message_type = XInternAtom(x, "MANAGER", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = long(selection);
  ev.xclient.data.l[2] = long(xid);
  XSendEvent(x, DefaultRootWindow(x), False, StructureNotifyMask, &ev);
  // Flushed so the announcement leaves before the main loop starts.
  XFlush(x);
}

}  // namespace

int main(int argc, char** argv) {
  bool watcher = false, notifications = false, xembed = false;
  // Unknown arguments are ignored.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--watcher") watcher = true;
    else if (arg == "--notifications") notifications = true;
    else if (arg == "--invoke-default") gInvokeDefault = true;
    else if (arg == "--xembed-tray") xembed = true;
  }
  ++gPending;  // held until every role has started
  // A display, where there is one, gives the invoked actions their click's time.
  if (notifications && gInvokeDefault && !xembed) gtk_init_check(&argc, &argv);
  if (xembed) {
    if (!gtk_init_check(&argc, &argv)) {
      Say("no display");
      return 2;
    }
    StartXEmbedTray();
  }
  if (watcher || notifications) {
    GError* error = nullptr;
    // One connection serves both bus roles.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      Say(std::string("no session bus: ") + error->message);
      return 2;
    }
    if (watcher) StartWatcher(bus);
    if (notifications) StartNotifications(bus);
  }
  // Drops main's own count; with only --xembed-tray the selection is already held, so "ready"
  // prints here at once.
  RoleReady();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Runs until the process is killed, or until a lost name or selection ends it.
  g_main_loop_run(loop);
  return 0;
}
