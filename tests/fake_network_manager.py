#!/usr/bin/python3
"""A stand-in NetworkManager on the system bus (DBUS_SYSTEM_BUS_ADDRESS).

Owns org.freedesktop.NetworkManager and offers the manager object's State, Connectivity and
Metered properties as NetworkManager does, connected to the internet (State 70, Connectivity 4)
with Metered from its first argument (0 unknown, 1 yes, 2 no, 3 guess-yes, 4 guess-no). Each
line "metered N" on its input changes Metered, sends PropertiesChanged and then echoes the line.
Prints "ready" once it owns the name; ends when its input closes.
"""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.NetworkManager"
PATH = "/org/freedesktop/NetworkManager"
INTERFACE_NAME = "org.freedesktop.NetworkManager"
INTERFACE = """
<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="State" type="u" access="read"/>
    <property name="Connectivity" type="u" access="read"/>
    <property name="Metered" type="u" access="read"/>
  </interface>
</node>
"""
NM_STATE_CONNECTED_GLOBAL = 70
NM_CONNECTIVITY_FULL = 4

properties = {"State": NM_STATE_CONNECTED_GLOBAL, "Connectivity": NM_CONNECTIVITY_FULL,
              "Metered": int(sys.argv[1]) if len(sys.argv) > 1 else 2}
bus = None
loop = GLib.MainLoop()


def on_call(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_get(connection, sender, path, interface, name):
    return GLib.Variant("u", properties[name])


def on_input(fd, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if len(words) == 2 and words[0] == "metered":
        properties["Metered"] = int(words[1])
        changed = GLib.Variant("(sa{sv}as)", (INTERFACE_NAME, {"Metered": GLib.Variant("u", properties["Metered"])}, []))
        bus.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged", changed)
        bus.flush_sync(None)
    print(line.strip(), flush=True)
    return True


def on_bus(connection, name):
    global bus
    bus = connection
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object(PATH, info, on_call, on_get, None)


def on_name(connection, name):
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(), GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    print("ready", flush=True)


def on_lost(connection, name):
    print("lost", flush=True)
    loop.quit()


Gio.bus_own_name(Gio.BusType.SYSTEM, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
loop.run()
