#!/usr/bin/python3
"""Asks a running GNOME Shell, over its session bus, for what the desktop
tests need: screenshots, the window list, and pointer and keyboard input
through the compositor itself (so Wayland and X11 clients alike receive it).

usage: gnome_shell.py screenshot FILE.png
       gnome_shell.py windows
       gnome_shell.py click X Y [BUTTON]
       gnome_shell.py move X Y
       gnome_shell.py keys KEYSYM[+KEYSYM...]

Coordinates are in the shell's logical layout (the monitors side by side).
`windows` prints one line per managed window: id, focus ("focused" or "-"),
width, height, app id, wm class, title, tab-separated (the shell does not
say where a window is). Override-redirect
windows (Leafshade's overlay) are never listed: ask the X server for those.

The shell answers screenshots and the window list only to a few well-known
bus names; the process takes one of them (nobody else holds them on the
test's private bus).
"""
import sys
import time

import dbus

# Linux input codes (linux/input-event-codes.h).
BUTTONS = {"1": 0x110, "2": 0x112, "3": 0x111}


def take_name(bus, name):
    if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit(f"the bus name {name} is taken")


def screenshot(bus, path):
    take_name(bus, "org.gnome.Screenshot")
    shell = dbus.Interface(bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot"),
                           "org.gnome.Shell.Screenshot")
    ok, _ = shell.Screenshot(False, False, path)
    if not ok:
        sys.exit("the shell did not take the screenshot")


def windows(bus):
    take_name(bus, "org.freedesktop.impl.portal.desktop.gtk")
    introspect = dbus.Interface(bus.get_object("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect"),
                                "org.gnome.Shell.Introspect")
    for window_id, info in sorted(introspect.GetWindows().items()):
        fields = [str(window_id), "focused" if info.get("has-focus") else "-"]
        fields += [str(int(info.get(key, 0))) for key in ("width", "height")]
        fields += [str(info.get(key, "")) for key in ("app-id", "wm-class", "title")]
        print("\t".join(fields))


class RemoteDesktop:
    """One remote-desktop session: it ends when this process leaves the bus."""

    def __init__(self, bus):
        desktop = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                                 "org.gnome.Mutter.RemoteDesktop")
        path = desktop.CreateSession()
        self.session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        self.session.Start()
        # The session's input device comes to life a moment after the first
        # event, and events sent before are lost: spend a motion that
        # changes nothing, then give the device time to appear.
        self.session.NotifyPointerMotionRelative(dbus.Double(0), dbus.Double(0))
        time.sleep(0.5)

    def move_to(self, x, y):
        # Without a screen-cast stream there is no absolute motion; from far
        # beyond the top-left corner the pointer stops at (0, 0), and
        # motions of virtual devices are not accelerated. (The harness turns
        # the hot corner off, or this would open the overview.)
        self.session.NotifyPointerMotionRelative(dbus.Double(-100000), dbus.Double(-100000))
        self.session.NotifyPointerMotionRelative(dbus.Double(x), dbus.Double(y))

    def button(self, button, pressed):
        self.session.NotifyPointerButton(dbus.Int32(BUTTONS[button]), dbus.Boolean(pressed))

    def keysym(self, keysym, pressed):
        self.session.NotifyKeyboardKeysym(dbus.UInt32(keysym), dbus.Boolean(pressed))

    def wake_keyboard(self):
        # The session's keyboard, too, appears only with its first key,
        # which is lost: a tap of Shift, alone, does nothing anywhere.
        self.keysym(keysym_of("Shift_L"), True)
        self.keysym(keysym_of("Shift_L"), False)
        time.sleep(0.5)

    def stop(self):
        # Events still on their way when the session stops are dropped.
        time.sleep(0.3)
        self.session.Stop()


def keysym_of(name):
    """The X keysym of a name such as Control_L, Super_L, Alt_L, Right, p or F1."""
    names = {"Shift_L": 0xFFE1, "Shift_R": 0xFFE2, "Control_L": 0xFFE3, "Control_R": 0xFFE4,
             "Alt_L": 0xFFE9, "Alt_R": 0xFFEA, "Super_L": 0xFFEB, "Super_R": 0xFFEC,
             "Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "space": 0x20,
             "Left": 0xFF51, "Up": 0xFF52, "Right": 0xFF53, "Down": 0xFF54}
    if name in names:
        return names[name]
    if len(name) == 1 and 0x20 <= ord(name) < 0x7F:
        return ord(name)
    if name[0] == "F" and name[1:].isdigit():
        return 0xFFBE + int(name[1:]) - 1
    sys.exit(f"unknown key {name}")


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    bus = dbus.SessionBus()
    if command == "screenshot":
        screenshot(bus, arguments[0])
    elif command == "windows":
        windows(bus)
    elif command in ("click", "move"):
        desktop = RemoteDesktop(bus)
        desktop.move_to(float(arguments[0]), float(arguments[1]))
        if command == "click":
            button = arguments[2] if len(arguments) > 2 else "1"
            desktop.button(button, True)
            desktop.button(button, False)
        desktop.stop()
    elif command == "keys":
        keysyms = [keysym_of(name) for name in arguments[0].split("+")]
        desktop = RemoteDesktop(bus)
        desktop.wake_keyboard()
        for keysym in keysyms:
            desktop.keysym(keysym, True)
        for keysym in reversed(keysyms):
            desktop.keysym(keysym, False)
        desktop.stop()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
