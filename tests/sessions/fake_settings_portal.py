"""A desktop portal that offers only Settings, with the appearance group a
desktop's portal has: color-scheme (0 no preference, 1 dark, 2 light) and
accent-color. A test changes the scheme through org.leafshade.test.FakeSettings
at /org/leafshade/test: SetColorScheme(u) stores it and sends SettingChanged,
as a portal does when the user switches in the desktop's settings.

    fake_settings_portal.py LOG-FILE [--color-scheme N]
"""

import argparse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
CONTROL = "org.leafshade.test.FakeSettings"
APPEARANCE = "org.freedesktop.appearance"

parser = argparse.ArgumentParser()
parser.add_argument("log_file")
parser.add_argument("--color-scheme", type=int, default=0)
arguments = parser.parse_args()


def log(line):
    with open(arguments.log_file, "a") as out:
        out.write(line + "\n")


class Settings(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PORTAL_PATH)
        self.values = {APPEARANCE: {"color-scheme": dbus.UInt32(arguments.color_scheme)}}

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, groups):
        log("ReadAll " + ",".join(groups))
        return {
            group: dbus.Dictionary(values, signature="sv")
            for group, values in self.values.items()
            if not groups or group in groups
        }

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, group, key):
        log(f"Read {group} {key}")
        # The old method wraps the value in a second variant.
        value = self.values[group][key]
        return dbus.UInt32(value, variant_level=2)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, group, key):
        log(f"ReadOne {group} {key}")
        return self.values[group][key]

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, group, key, value):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, settings):
        super().__init__(bus, "/org/leafshade/test")
        self.settings = settings

    @dbus.service.method(CONTROL, in_signature="u")
    def SetColorScheme(self, value):
        log(f"SetColorScheme {value}")
        self.settings.values[APPEARANCE]["color-scheme"] = dbus.UInt32(value)
        self.settings.SettingChanged(APPEARANCE, "color-scheme", dbus.UInt32(value, variant_level=1))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    settings = Settings(bus)
    Control(bus, settings)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    log("ready")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
