#!/usr/bin/python3
"""A stand-in logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS).

Owns org.freedesktop.login1 and answers Manager.Inhibit with one end of a pipe, as logind answers
with the lock's descriptor. Appends "inhibit WHAT|WHO|WHY|MODE" to the file named by its first
argument for each call, and "released" when every copy of a handed-out descriptor is closed. With
"refuse" as second argument every call is refused. Prints "ready" once it owns the name.
"""
import os
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.login1"
PATH = "/org/freedesktop/login1"
INTERFACE = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
</node>
"""

record = sys.argv[1]
refuse = len(sys.argv) > 2 and sys.argv[2] == "refuse"
loop = GLib.MainLoop()


def note(line):
    with open(record, "a") as f:
        f.write(line + "\n")


def on_hang_up(fd, condition):
    note("released")
    os.close(fd)
    return False


def on_call(connection, sender, path, interface, method, parameters, invocation):
    what, who, why, mode = parameters.unpack()
    note("inhibit %s|%s|%s|%s" % (what, who, why, mode))
    if refuse:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Permission denied")
        return
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(write_end)
    os.close(write_end)
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, read_end, GLib.IOCondition.HUP | GLib.IOCondition.ERR, on_hang_up)
    invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object(PATH, info, on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


def on_lost(connection, name):
    print("lost", flush=True)
    loop.quit()


Gio.bus_own_name(Gio.BusType.SYSTEM, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
loop.run()
