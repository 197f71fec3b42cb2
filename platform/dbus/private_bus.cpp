/*
 * Opens a D-Bus connection separate from the shared one: it first asks GLib for the address of the
 * bus of the given type, then connects to that address as an authenticated client of a message
 * bus. Each failure is written to `failure`, prefixed with the kind of bus.
 */
#include "platform/dbus/private_bus.h"

namespace platform::dbus {

std::string Reason(const ErrorPtr& error) { return error ? error->message : "unknown error"; }

BusPtr OpenPrivateBus(GBusType type, std::string& failure) {
  const std::string which = type == G_BUS_TYPE_SYSTEM ? "no system bus: " : "no session bus: ";
  GError* raw = nullptr;
  std::unique_ptr<char, CharFree> address(g_dbus_address_get_for_bus_sync(type, nullptr, &raw));
  ErrorPtr error(raw);
  if (!address) {
    failure = which + Reason(error);
    return nullptr;
  }
  // GLib wants the GError* it fills to start out null; the earlier one, if any, is already owned
  // by `error`.
  raw = nullptr;
  BusPtr bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  // Frees any error left from the address lookup and takes the connection's error instead.
  error.reset(raw);
  if (!bus) failure = which + Reason(error);
  return bus;
}

}  // namespace platform::dbus
