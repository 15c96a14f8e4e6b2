#!/usr/bin/python3
"""A desktop file manager for the tests: owns org.freedesktop.FileManager1 on the session bus of
DBUS_SESSION_BUS_ADDRESS and appends each item that ShowItems is asked to show, one URI a line,
to the file named by its argument. Prints "ready" once it owns the name; ends when its standard
input closes."""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def main():
    record = sys.argv[1]
    loop = GLib.MainLoop()

    def call(connection, sender, path, interface, method, parameters, invocation):
        uris, _startup = parameters.unpack()
        with open(record, "a") as f:
            f.write("".join(u + "\n" for u in uris))
        invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/org/freedesktop/FileManager1", node.interfaces[0], call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: print("ready", flush=True), lambda *a: loop.quit())
    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      lambda *a: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    main()
