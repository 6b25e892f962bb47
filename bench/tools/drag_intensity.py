#!/usr/bin/env python3
"""Sets the running Leafshade's intensity as a dragged slider does, on one
connection to its instance socket, for bench/measure-x11-hot-paths.sh:

    drag_intensity.py steady COUNT INTERVAL   one change every INTERVAL
                                              seconds, on a fixed schedule,
                                              each answered before the next
    drag_intensity.py burst FIRST COUNT       COUNT changes in one write,
                                              which the instance reads in one
                                              turn

The values sweep from 0.05 to 0.45 and back in steps of 0.02, the i-th
change taking the i-th value, so no two changes in a row are equal. Prints
the seconds the steady changes took.
"""
import json
import os
import socket
import struct
import sys
import time


def value(index):
    step = index % 40
    if step > 20:
        step = 40 - step
    return round(0.05 + step * 0.02, 3)


def frame(index):
    payload = json.dumps(
        {"request": "command", "command": "overlay.intensity", "arguments": [value(index)]}).encode()
    return struct.pack(">I", len(payload)) + payload


def read_answers(connection, count):
    received = bytearray()
    while count > 0:
        while len(received) < 4 or len(received) < 4 + struct.unpack(">I", received[:4])[0]:
            chunk = connection.recv(65536)
            if not chunk:
                sys.exit("leafshade closed the connection")
            received.extend(chunk)
        length = struct.unpack(">I", received[:4])[0]
        reply = json.loads(received[4:4 + length])
        if not reply.get("ok"):
            sys.exit(f"leafshade refused the intensity: {reply.get('error')}")
        del received[:4 + length]
        count -= 1


def main():
    mode = sys.argv[1]
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "leafshade", "instance.sock")
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.settimeout(30)
    connection.connect(path)
    if mode == "steady":
        count, interval = int(sys.argv[2]), float(sys.argv[3])
        start = time.monotonic()
        for i in range(1, count + 1):
            connection.sendall(frame(i))
            read_answers(connection, 1)
            delay = start + i * interval - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        print(f"{time.monotonic() - start:.2f}")
    elif mode == "burst":
        first, count = int(sys.argv[2]), int(sys.argv[3])
        connection.sendall(b"".join(frame(first + i) for i in range(count)))
        read_answers(connection, count)
    else:
        sys.exit(f"no such mode: {mode}")


if __name__ == "__main__":
    main()
