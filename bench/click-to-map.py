#!/usr/bin/python3
"""Clicks the first pointer button where the pointer is (XTest) and prints the
milliseconds until the given window is mapped.

usage: click-to-map.py <window id>
"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
window = ctypes.c_ulong(int(sys.argv[1], 0))
STRUCTURE_NOTIFY_MASK = 1 << 17
MAP_NOTIFY = 19
x11.XSelectInput(display, window, ctypes.c_long(STRUCTURE_NOTIFY_MASK))
x11.XSync(display, 0)
event = (ctypes.c_long * 24)()
start = time.perf_counter()
xtst.XTestFakeButtonEvent(display, 1, 1, ctypes.c_ulong(0))
xtst.XTestFakeButtonEvent(display, 1, 0, ctypes.c_ulong(0))
x11.XFlush(display)
while True:
    x11.XNextEvent(display, event)
    if ctypes.c_int.from_buffer(event).value == MAP_NOTIFY:
        break
print("%.1f" % ((time.perf_counter() - start) * 1000))
