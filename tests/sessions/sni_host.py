#!/usr/bin/python3
"""A StatusNotifierItem watcher with a host registered, for desktops whose
own tray (Plasma's, waybar) is not installed here: items register with it as
with the desktop's, and the test clicks them as that host would, with
Activate(x, y) at the point the host gives.

usage: sni_host.py serve          own org.kde.StatusNotifierWatcher until killed
       sni_host.py items          the registered items, "<bus name><path>" a line
       sni_host.py activate <x> <y>
                                  Activate(x, y) on the first registered item
"""
import sys

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A bus name (the item at the usual path) or a path on the caller.
        name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        item = name + path
        if item not in self.items:
            self.items.append(item)
            self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def owner_changed(self, name, old, new):
        if new:
            return
        for item in [i for i in self.items if i.startswith(name + "/")]:
            self.items.remove(item)
            self.StatusNotifierItemUnregistered(item)

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    # Qt reads the watcher's properties through its introspection data.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s", path_keyword="object_path",
                         connection_keyword="connection")
    def Introspect(self, object_path, connection):
        data = super().Introspect(object_path, connection)
        opening = '<interface name="%s">' % WATCHER
        properties = "".join('<property name="%s" type="%s" access="read"/>' % (name, kind) for name, kind in
                             [("RegisteredStatusNotifierItems", "as"), ("IsStatusNotifierHostRegistered", "b"),
                              ("ProtocolVersion", "i")])
        return data.replace(opening, opening + properties)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()


def main():
    if sys.argv[1] == "serve":
        from dbus.mainloop.glib import DBusGMainLoop
        from gi.repository import GLib

        DBusGMainLoop(set_as_default=True)
        bus = dbus.SessionBus()
        watcher = Watcher(bus)
        watcher.name = dbus.service.BusName(WATCHER, bus)  # released when dropped
        watcher.StatusNotifierHostRegistered()
        GLib.MainLoop().run()
        return 0
    bus = dbus.SessionBus()
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=dbus.PROPERTIES_IFACE)
    if sys.argv[1] == "items":
        for item in items:
            print(item)
        return 0 if items else 1
    if sys.argv[1] == "activate":
        if not items:
            return 1
        name, _, path = items[0].partition("/")
        item = bus.get_object(name, "/" + path)
        item.Activate(dbus.Int32(int(sys.argv[2])), dbus.Int32(int(sys.argv[3])),
                      dbus_interface="org.kde.StatusNotifierItem")
        return 0
    return 2


sys.exit(main())
