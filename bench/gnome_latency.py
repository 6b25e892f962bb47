#!/usr/bin/python3
"""Times, on GNOME Shell, (1) a chord injected through the compositor until
the overlay's windows are mapped or unmapped on XWayland, and (2) Alt+Tab
from another Wayland window to an excluded one until the overlay is gone,
and back until it returns.

usage: gnome_latency.py ROUNDS
Needs DISPLAY (the shell's XWayland) and the session bus of the shell.
"""
import statistics
import subprocess
import sys
import time

import dbus

sys.path.insert(0, sys.path[0] + "/../tests/sessions")
from gnome_shell import RemoteDesktop, keysym_of  # noqa: E402


def mapped_overlays():
    """The overlay windows on the screen: mapped, with a bounding shape that
    is not empty (an overlay hidden for an excluded application stays mapped
    with an empty shape)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in out.splitlines() if '"Leafshade overlay"' in line]
    count = 0
    for window in ids:
        info = subprocess.run(["xwininfo", "-shape", "-id", window], capture_output=True, text=True).stdout
        count += "IsViewable" in info and "Window shape extents:  0x0+" not in info
    return count


def wait_for(predicate, deadline=5.0):
    start = time.monotonic()
    while time.monotonic() - start < deadline:
        if predicate():
            return time.monotonic()
        time.sleep(0.002)
    sys.exit("no change within the deadline")


def report(name, samples):
    samples = sorted(samples)
    print(f"{name}: median {statistics.median(samples) * 1000:.0f} ms, "
          f"min {samples[0] * 1000:.0f} ms, max {samples[-1] * 1000:.0f} ms, n={len(samples)}")


def main():
    rounds = int(sys.argv[1])
    desktop = RemoteDesktop(dbus.SessionBus())
    desktop.wake_keyboard()
    chord = [keysym_of(k) for k in ("Control_L", "Alt_L", "p")]
    shown = mapped_overlays() > 0
    toggles = []
    for _ in range(rounds):
        start = time.monotonic()
        for keysym in chord:
            desktop.keysym(keysym, True)
        for keysym in reversed(chord):
            desktop.keysym(keysym, False)
        end = wait_for(lambda: (mapped_overlays() > 0) != shown)
        shown = not shown
        toggles.append(end - start)
        time.sleep(0.2)
    if not shown:
        sys.exit("the overlay should be on after an even number of toggles")
    report("chord to overlay toggled", toggles)

    switch = [keysym_of("Alt_L"), keysym_of("Tab")]

    def alt_tab():
        for keysym in switch:
            desktop.keysym(keysym, True)
        for keysym in reversed(switch):
            desktop.keysym(keysym, False)
        return time.monotonic()

    hides, returns = [], []
    for _ in range(rounds):
        start = alt_tab()
        hides.append(wait_for(lambda: mapped_overlays() == 0) - start)
        time.sleep(0.3)
        start = alt_tab()
        returns.append(wait_for(lambda: mapped_overlays() > 0) - start)
        time.sleep(0.3)
    report("focus change to overlay hidden", hides)
    report("focus change to overlay back", returns)
    desktop.stop()


if __name__ == "__main__":
    main()
