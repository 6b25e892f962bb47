#!/usr/bin/python3
"""Measures the contrast of what is drawn in a part of a screenshot, as the
web's accessibility guidelines define it: the background is the part's most
common colour, the foreground the pixel that stands out from it most (the
core of a glyph, a switch's track).

usage: contrast.py SHOT.ppm X Y WIDTH HEIGHT
prints "<ratio> <background hex> <foreground hex> <background luminance>"
"""
import sys
from collections import Counter


def read_ppm(path):
    data = open(path, "rb").read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position : position + 1].isspace():
            position += 1
        if data[position : position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    assert fields[0] == b"P6" and fields[3] == b"255", "an 8-bit binary PPM"
    return int(fields[1]), int(fields[2]), data[position + 1 :]


def luminance(rgb):
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def main():
    width, height, pixels = read_ppm(sys.argv[1])
    x0, y0, w, h = (int(v) for v in sys.argv[2:6])
    colors = Counter()
    for y in range(max(0, y0), min(height, y0 + h)):
        row = y * width * 3
        for x in range(max(0, x0), min(width, x0 + w)):
            colors[tuple(pixels[row + x * 3 : row + x * 3 + 3])] += 1
    background = colors.most_common(1)[0][0]
    foreground = max(colors, key=lambda color: ratio(color, background))
    print(
        f"{ratio(foreground, background):.2f}",
        "#%02x%02x%02x" % background,
        "#%02x%02x%02x" % foreground,
        f"{luminance(background):.3f}",
    )


if __name__ == "__main__":
    main()
