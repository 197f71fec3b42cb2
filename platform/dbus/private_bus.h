#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

// Owners for GLib's objects and a bus connection of our own, for the layer's D-Bus clients.
namespace platform::dbus {

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(void* o) const { g_object_unref(o); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct CharFree {
  void operator()(char* s) const { g_free(s); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using BusPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

// The error's message, or a stand-in when there is none.
std::string Reason(const ErrorPtr& error);

// A connection of our own to the session or system bus rather than the process-wide one, whose loss
// would end the process. Null with `failure` ("no session bus: ..." / "no system bus: ...").
BusPtr OpenPrivateBus(GBusType type, std::string& failure);

}  // namespace platform::dbus
