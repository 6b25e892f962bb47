#!/usr/bin/env python3
"""Compares a root-window screenshot with the expected blend of the overlay.

Each monitor shows its tile repeated in squares anchored at the monitor's
bottom-left corner, composited at the given alpha over a uniform grey
background. Prints the largest difference per monitor and fails when it is
beyond rounding, or when the same comparison with the grid anchored at the
top-left fits just as well (the check would then prove nothing).

usage: check_blend.py SHOT.rgb SHOT_WIDTH BACKGROUND ALPHA \\
           X,Y,W,H,TILE_FILE,TILE_EDGE [...]
"""
import struct
import sys

TOLERANCE = 2


def expected_pixel(tile, edge, column, row, background, alpha):
    offset = (row * edge + column) * 4
    r, g, b, a = tile[offset : offset + 4]
    # Premultiplied source over the background, the whole source scaled by alpha.
    return [c * alpha + background * (1 - a / 255 * alpha) for c in (r, g, b)]


def compare(shot, shot_width, background, alpha, monitor, anchored_at_bottom):
    x0, y0, width, height, tile, edge = monitor
    worst = 0.0
    total = 0.0
    count = 0
    rows = set(range(0, height, 5)) | set(range(height - 3, height)) | {0, 1}
    for y in sorted(rows):
        if anchored_at_bottom:
            tile_row = edge - 1 - ((height - 1 - y) % edge)
        else:
            tile_row = y % edge
        for x in range(0, width, 3):
            want = expected_pixel(tile, edge, x % edge, tile_row, background, alpha)
            offset = ((y0 + y) * shot_width + (x0 + x)) * 3
            got = shot[offset : offset + 3]
            for w, g in zip(want, got):
                difference = abs(w - g)
                worst = max(worst, difference)
                total += difference
                count += 1
    return worst, total / count


def main():
    shot_path, shot_width, background, alpha = sys.argv[1:5]
    shot = open(shot_path, "rb").read()
    shot_width, background = int(shot_width), int(background)
    # The intensity is single precision in the program.
    alpha = struct.unpack("f", struct.pack("f", float(alpha)))[0]
    ok = True
    for argument in sys.argv[5:]:
        x, y, w, h, tile_path, edge = argument.split(",")
        tile = open(tile_path, "rb").read()
        edge = int(edge)
        if len(tile) != edge * edge * 4:
            print(f"{tile_path}: {len(tile)} bytes, expected a {edge}x{edge} tile")
            return 1
        monitor = (int(x), int(y), int(w), int(h), tile, edge)
        worst, mean = compare(shot, shot_width, background, alpha, monitor, True)
        _, wrong_mean = compare(shot, shot_width, background, alpha, monitor, False)
        print(f"monitor at {x},{y}: worst difference {worst:.2f}, mean {mean:.3f}; "
              f"top-anchored grid would give mean {wrong_mean:.3f}")
        if worst > TOLERANCE:
            ok = False
        if int(h) % edge and wrong_mean <= mean * 1.5:
            print("the tile is too faint to tell where the grid is anchored")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
