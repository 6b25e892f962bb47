#!/usr/bin/python3
"""Clicks Leafshade's top-bar item through the compositor and prints the
item's rectangle at the time of the click: "X Y WIDTH HEIGHT".

The remote-desktop session that injects the click puts the shell's own
screen-sharing item into the top bar, which moves the others; the item is
therefore looked up once the session runs, not before.
"""
import sys
import time

import dbus

sys.path.insert(0, sys.path[0])
from gnome_shell import RemoteDesktop  # noqa: E402


def main():
    bus = dbus.SessionBus()
    desktop = RemoteDesktop(bus)
    item = dbus.Interface(bus.get_object("io.github.leafshade.Leafshade.Shell", "/io/github/leafshade/Leafshade/Shell"),
                          "io.github.leafshade.Leafshade.Shell2")
    # The top bar lays out the new item in its next frame.
    time.sleep(0.3)
    x, y, width, height = (int(value) for value in item.GetIndicatorGeometry())
    if width <= 0 or height <= 0:
        sys.exit("Leafshade's item is not in the top bar")
    desktop.move_to(x + width / 2, y + height / 2)
    desktop.button("1", True)
    desktop.button("1", False)
    desktop.stop()
    print(x, y, width, height)


if __name__ == "__main__":
    main()
