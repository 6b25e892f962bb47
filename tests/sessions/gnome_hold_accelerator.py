#!/usr/bin/python3
"""Holds an accelerator in GNOME Shell the way GNOME's own settings daemon
does for custom shortcuts (org.gnome.Shell.GrabAccelerator, which the shell
answers only to the daemon's bus name), until this process is killed. Prints
the shell's action number once held, 0 when the shell refused.

usage: gnome_hold_accelerator.py ACCELERATOR    for example "<Super><Shift>p"
"""
import signal
import sys

import dbus

bus = dbus.SessionBus()
if bus.request_name("org.gnome.SettingsDaemon.MediaKeys",
                    dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
    sys.exit("the settings daemon's name is taken")
shell = dbus.Interface(bus.get_object("org.gnome.Shell", "/org/gnome/Shell"), "org.gnome.Shell")
# Every mode: normal, overview, lock screen... (Shell.ActionMode.ALL).
action = shell.GrabAccelerator(sys.argv[1], dbus.UInt32(0xFFFFFFFF), dbus.UInt32(0))
print(int(action), flush=True)
signal.pause()
