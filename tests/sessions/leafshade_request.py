#!/usr/bin/env python3
"""Sends one named request to the running Leafshade on its instance socket
and prints the words of its answer ("line"), if it has any.

    leafshade_request.py NAME [ARGUMENT...]

Each argument is sent as the JSON value it reads as (0.45, 2, true), else as
text. Exits 0 when the request was carried out, 1 when it was refused (the
reason on standard error), 3 when no Leafshade listens yet.
"""
import json
import os
import socket
import struct
import sys


def argument(text):
    try:
        return json.loads(text)
    except ValueError:
        return text


def main():
    name, arguments = sys.argv[1], [argument(a) for a in sys.argv[2:]]
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "leafshade", "instance.sock")
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # A starting instance takes the request from the socket's queue once it
    # serves; a test's own limit is far above that.
    connection.settimeout(120)
    try:
        connection.connect(path)
    except (FileNotFoundError, ConnectionRefusedError):
        return 3
    payload = json.dumps({"request": "command", "command": name, "arguments": arguments}).encode()
    connection.sendall(struct.pack(">I", len(payload)) + payload)
    received = bytearray()
    while len(received) < 4 or len(received) < 4 + struct.unpack(">I", received[:4])[0]:
        chunk = connection.recv(65536)
        if not chunk:
            print(f"leafshade closed the connection before answering {name}", file=sys.stderr)
            return 1
        received.extend(chunk)
    reply = json.loads(received[4:])
    if not reply.get("ok"):
        print(f"leafshade refused {name}: {reply.get('error')}", file=sys.stderr)
        return 1
    if "line" in reply:
        print(reply["line"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
