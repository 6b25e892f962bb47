#!/usr/bin/python3
"""Asks a running GNOME Shell, over its session bus, for what the desktop
tests need: screenshots, the window list, and pointer and keyboard input
through the compositor itself (so Wayland and X11 clients alike receive it).

usage: gnome_shell.py screenshot FILE.png
       gnome_shell.py screenshot-area X Y WIDTH HEIGHT FILE.png
       gnome_shell.py scale INDEX SCALE
       gnome_shell.py windows
       gnome_shell.py click X Y [BUTTON]
       gnome_shell.py move X Y
       gnome_shell.py keys KEYSYM[+KEYSYM...]

Coordinates are in the shell's logical layout (the monitors side by side).
`screenshot-area` of an area within one monitor comes at that monitor's
scale, one image pixel per screen pixel. `scale` gives the INDEX-th monitor
(the shell's order) the supported scale nearest SCALE, lays the monitors
out side by side again, tops aligned, and prints each one's logical
x, y, width, height and scale, one line each.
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


def screenshot_area(bus, x, y, width, height, path):
    take_name(bus, "org.gnome.Screenshot")
    shell = dbus.Interface(bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot"),
                           "org.gnome.Shell.Screenshot")
    ok, _ = shell.ScreenshotArea(x, y, width, height, False, path)
    if not ok:
        sys.exit("the shell did not take the screenshot")


def scale(bus, index, wanted):
    config = dbus.Interface(bus.get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig"),
                            "org.gnome.Mutter.DisplayConfig")
    serial, monitors, logical, _ = config.GetCurrentState()
    chosen = []
    for number, (monitor, modes, _) in enumerate(monitors):
        current = next(mode for mode in modes if mode[6].get("is-current", False))
        mode_id, width, height, _, preferred, scales = current[0], current[1], current[2], current[3], current[4], current[5]
        factor = min(scales, key=lambda s: abs(s - wanted)) if number == index else preferred
        chosen.append((monitor[0], mode_id, int(width), int(height), float(factor)))
    layout, x = [], 0
    for number, (connector, mode_id, width, height, factor) in enumerate(chosen):
        layout.append(dbus.Struct((dbus.Int32(x), dbus.Int32(0), dbus.Double(factor), dbus.UInt32(0),
                                   dbus.Boolean(number == 0), [dbus.Struct((connector, mode_id, dbus.Dictionary({}, signature="sv")))]),
                                  signature="iiduba(ssa{sv})"))
        x += round(width / factor)
    config.ApplyMonitorsConfig(serial, dbus.UInt32(1), layout, dbus.Dictionary({}, signature="sv"))
    x = 0
    for connector, mode_id, width, height, factor in chosen:
        print(x, 0, round(width / factor), round(height / factor), factor)
        x += round(width / factor)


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
    elif command == "screenshot-area":
        screenshot_area(bus, *(int(value) for value in arguments[:4]), arguments[4])
    elif command == "scale":
        scale(bus, int(arguments[0]), float(arguments[1]))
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
