#!/usr/bin/python3
"""Writes one KWin output's pixels, at the output's own resolution, as 8-bit
RGB, through KWin's screenshot interface on the session bus.

usage: kwin_screenshot.py OUTPUT FILE.rgb
"""
import os
import sys

import dbus

# QImage formats KWin hands out for screens: 32-bit words, 0xAARRGGBB.
QIMAGE_RGB32, QIMAGE_ARGB32, QIMAGE_ARGB32_PREMULTIPLIED = 4, 5, 6


def capture(output):
    bus = dbus.SessionBus()
    screenshots = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                                 "org.kde.KWin.ScreenShot2")
    read_end, write_end = os.pipe()
    try:
        metadata = screenshots.CaptureScreen(output, {"native-resolution": True, "include-cursor": False},
                                             dbus.types.UnixFd(write_end))
    finally:
        os.close(write_end)
    chunks = []
    with os.fdopen(read_end, "rb") as pipe:
        while chunk := pipe.read(1 << 20):
            chunks.append(chunk)
    return metadata, b"".join(chunks)


def main():
    output, path = sys.argv[1:3]
    metadata, data = capture(output)
    width, height, stride = int(metadata["width"]), int(metadata["height"]), int(metadata["stride"])
    image_format = int(metadata["format"])
    if image_format not in (QIMAGE_RGB32, QIMAGE_ARGB32, QIMAGE_ARGB32_PREMULTIPLIED):
        sys.exit(f"unexpected image format {image_format}")
    if len(data) < stride * height:
        sys.exit(f"short screenshot: {len(data)} bytes for {width}x{height}")
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * stride : y * stride + width * 4]
        # Little-endian words: bytes B, G, R, A. The desktop behind is
        # opaque, so premultiplied or not, the colour bytes are the colour.
        rgb[y * width * 3 : (y + 1) * width * 3 : 3] = row[2::4]
        rgb[y * width * 3 + 1 : (y + 1) * width * 3 : 3] = row[1::4]
        rgb[y * width * 3 + 2 : (y + 1) * width * 3 : 3] = row[0::4]
    with open(path, "wb") as file:
        file.write(rgb)
    print(f"{width}x{height}")


if __name__ == "__main__":
    main()
