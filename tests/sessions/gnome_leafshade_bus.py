#!/usr/bin/python3
"""Plays another program of the session against Leafshade's GNOME Shell
extension, over the session bus.

usage: gnome_leafshade_bus.py calls
           calls every method as a stranger would, one line each:
           "METHOD ERROR-NAME", or "METHOD ok VALUE" where it was served
       gnome_leafshade_bus.py listen
           prints "listening", then each of the extension's signals that
           reaches this connection, one line each, until killed
       gnome_leafshade_bus.py squat
           takes the extension's bus name before the extension has it, with
           an object of the extension's interface that prints each call it
           gets ("called METHOD"); prints "held" once it owns the name, and
           lets go of it when killed
"""
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "io.github.leafshade.Leafshade.Shell"
PATH = "/io/github/leafshade/Leafshade/Shell"
INTERFACE = "io.github.leafshade.Leafshade.Shell2"

# The methods and their arguments: a chord Leafshade never uses.
CALLS = [
    ("Attach", ()),
    ("GrabAccelerator", ("<Control><Shift>t",)),
    ("UngrabAccelerator", (dbus.UInt32(1),)),
    ("GetFocus", ()),
    ("GetOverviewActive", ()),
]


def calls(bus):
    extension = dbus.Interface(bus.get_object(NAME, PATH), INTERFACE)
    for method, arguments in CALLS:
        try:
            value = getattr(extension, method)(*arguments)
            print(method, "ok", value, flush=True)
        except dbus.exceptions.DBusException as error:
            print(method, error.get_dbus_name(), flush=True)
    # A stranger's ungrab of every action the shell may have handed out.
    refused = 0
    for action in range(1, 400):
        try:
            extension.UngrabAccelerator(dbus.UInt32(action))
        except dbus.exceptions.DBusException:
            refused += 1
    print("UngrabAccelerator*", "refused", refused, flush=True)


def listen(bus):
    def heard(*arguments, member=None):
        print("signal", member, *arguments, flush=True)

    bus.add_signal_receiver(heard, dbus_interface=INTERFACE, path=PATH, member_keyword="member")
    print("listening", flush=True)
    GLib.MainLoop().run()


class Squatter(dbus.service.Object):
    @dbus.service.method(INTERFACE, in_signature="", out_signature="")
    def Attach(self):
        print("called Attach", flush=True)

    @dbus.service.method(INTERFACE, in_signature="s", out_signature="u")
    def GrabAccelerator(self, accelerator):
        print("called GrabAccelerator", flush=True)
        return 1

    @dbus.service.method(INTERFACE, in_signature="", out_signature="bs")
    def GetFocus(self):
        print("called GetFocus", flush=True)
        return True, "org.example.Writer.desktop"

    @dbus.service.method(INTERFACE, in_signature="", out_signature="b")
    def GetOverviewActive(self):
        print("called GetOverviewActive", flush=True)
        return True


def squat(bus):
    if bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit("the extension's name is taken")
    Squatter(bus, PATH)
    print("held", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    {"calls": calls, "listen": listen, "squat": squat}[sys.argv[1]](bus)


if __name__ == "__main__":
    main()
