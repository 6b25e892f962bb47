#!/usr/bin/python3
"""Clicks the first pointer button where the pointer is (XTest) and prints the
milliseconds until a new window at least <min width> pixels wide is mapped
anywhere on the screen (a window the click made, not one shown again).

usage: click-to-new-window.py <min width>
"""
import ctypes
import sys
import signal
import time

# Never wait for ever: a window that does not come fails the run.
signal.alarm(60)

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
display = ctypes.c_void_p(x11.XOpenDisplay(None))
root = ctypes.c_ulong(x11.XDefaultRootWindow(display))
min_width = int(sys.argv[1])
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CREATE_NOTIFY = 16
MAP_NOTIFY = 19


class CreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("rest", ctypes.c_long * 32)]


class MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


# A new top-level, or the window manager's frame around it, is a new child
# of the root; the first one mapped at that width is the new window.
x11.XSelectInput(display, root, ctypes.c_long(SUBSTRUCTURE_NOTIFY_MASK))
x11.XSync(display, 0)
event = (ctypes.c_long * 24)()
created = set()
attributes = WindowAttributes()
start = time.perf_counter()
xtst.XTestFakeButtonEvent(display, 1, 1, ctypes.c_ulong(0))
xtst.XTestFakeButtonEvent(display, 1, 0, ctypes.c_ulong(0))
x11.XFlush(display)
while True:
    x11.XNextEvent(display, event)
    kind = ctypes.c_int.from_buffer(event).value
    if kind == CREATE_NOTIFY:
        created.add(CreateWindowEvent.from_buffer(event).window)
    elif kind == MAP_NOTIFY and MapEvent.from_buffer(event).window in created:
        x11.XGetWindowAttributes(display, ctypes.c_ulong(MapEvent.from_buffer(event).window), ctypes.byref(attributes))
        if attributes.width >= min_width:
            break
print("%.1f" % ((time.perf_counter() - start) * 1000))
