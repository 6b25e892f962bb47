#!/usr/bin/python3
"""Takes the shell's screenshots one after the other for a while and says,
per screenshot and monitor, what it shows: "texture" (the tile blended at
the given alpha, within rounding), "plain" (the grey background alone) or
"other" (anything else: the texture twice over, an opaque tile, half a
frame). Prints one line per screenshot, the monitors' words in order.

usage: gnome_classify_frames.py SECONDS ALPHA LAYOUT_WIDTH X,Y,W,H,TILE_FILE,TILE_EDGE [...]
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_blend import TOLERANCE, compare  # noqa: E402

TOOLS = os.path.dirname(os.path.abspath(__file__))


def main():
    seconds, alpha, width = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    alpha = struct.unpack("f", struct.pack("f", alpha))[0]
    monitors = []
    for argument in sys.argv[4:]:
        x, y, w, h, tile_path, edge = argument.split(",")
        monitors.append((int(x), int(y), int(w), int(h), open(tile_path, "rb").read(), int(edge)))
    folder = tempfile.mkdtemp()
    png, rgb = os.path.join(folder, "shot.png"), os.path.join(folder, "shot.rgb")
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        subprocess.run(["/usr/bin/python3", os.path.join(TOOLS, "gnome_shell.py"), "screenshot", png], check=True)
        subprocess.run(["convert", png, "-alpha", "off", "-depth", "8", f"rgb:{rgb}"], check=True)
        shot = open(rgb, "rb").read()
        words = []
        for monitor in monitors:
            if compare(shot, width, 128, alpha, monitor, True)[0] <= TOLERANCE:
                words.append("texture")
            elif compare(shot, width, 128, 0.0, monitor, True)[0] <= TOLERANCE:
                words.append("plain")
            else:
                words.append("other")
        print(" ".join(words), flush=True)


if __name__ == "__main__":
    main()
