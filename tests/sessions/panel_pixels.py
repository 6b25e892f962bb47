#!/usr/bin/python3
"""Finds the panel in a screenshot by its window colour and measures it: the
box of the pixels of that colour, the contrast of the status line (the
panel's top band) and of the switches' tracks (the most common colour of
the panel's trailing column other than the window's), as the web's
accessibility guidelines define contrast.

usage: panel_pixels.py SHOT.rgb WIDTH HEIGHT WINDOW-HEX SCALE
prints "box=X,Y,W,H status=<ratio> track=<ratio> <track hex>"; exits with 1
when no panel of that colour is there.
"""
import sys
from collections import Counter

from contrast import ratio


def main():
    path, width, height, window, scale = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], float(sys.argv[5])
    data = open(path, "rb").read()
    target = bytes.fromhex(window.lstrip("#"))
    # Rows and columns holding many pixels of the window colour.
    rows = [y for y in range(height) if data[y * width * 3 : (y + 1) * width * 3].count(target) > 100 * scale]
    if not rows:
        return 1
    top, bottom = rows[0], rows[-1]
    middle = data[(top + bottom) // 2 * width * 3 : ((top + bottom) // 2 + 1) * width * 3]
    columns = [x for x in range(width) if middle[x * 3 : x * 3 + 3] == target]
    left, right = columns[0], columns[-1]

    def pixels(x0, y0, x1, y1):
        for y in range(y0, y1):
            for x in range(x0, x1):
                offset = (y * width + x) * 3
                yield tuple(data[offset : offset + 3])

    background = tuple(target)
    band = int(48 * scale)
    status = max(ratio(color, background) for color in pixels(left, top, right, min(bottom, top + band)))
    # The switches sit at the trailing end of the panel's 320-point column
    # (the window may be wider): there, their tracks are the largest area of
    # one colour besides the window's. Text is far from the window colour
    # and smoothed, frames are thin.
    end = left + int((320 - 16) * scale)
    tones = Counter(color for color in pixels(end - int(44 * scale), top, end, bottom)
                    if color != background and ratio(color, background) <= 8)
    if not tones:
        return 1
    track = tones.most_common(1)[0][0]
    print(f"box={left},{top},{right - left + 1},{bottom - top + 1}",
          f"status={status:.2f}",
          f"track={ratio(track, background):.2f}", "#%02x%02x%02x" % track)
    return 0


if __name__ == "__main__":
    sys.exit(main())
