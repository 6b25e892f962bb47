#!/usr/bin/env bash
# The running program's instance socket under abuse and load: a silent
# client, a malformed and an oversized message, and 1,000 commands from 10
# concurrent clients. Nothing bad is applied, nothing good is lost, and the
# program keeps serving throughout.
source "$(dirname "$0")/harness.sh"
harness_start
harness_spawn leafshade.log "$LEAFSHADE"
wait_until "the instance to answer" "$LEAFSHADE" status

python3 - "$XDG_RUNTIME_DIR/leafshade/instance.sock" "$LEAFSHADE" >"$HARNESS_DIR/protocol.txt" 2>&1 <<'PY' || fail "protocol checks"
import json, socket, struct, subprocess, sys, threading

path = sys.argv[1]

def connect():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(60)
    s.connect(path)
    return s

def frame(payload):
    return struct.pack(">I", len(payload)) + payload

def read_reply(s, buffer=bytearray()):
    while True:
        if len(buffer) >= 4:
            (length,) = struct.unpack(">I", buffer[:4])
            if len(buffer) >= 4 + length:
                reply = json.loads(buffer[4:4 + length])
                del buffer[:4 + length]
                return reply
        chunk = s.recv(65536)
        if not chunk:
            return None
        buffer.extend(chunk)

def request(urls):
    return frame(json.dumps({"request": "openURLs", "urls": urls}).encode())

silent = connect()

malformed = connect()
malformed.sendall(frame(b'{"request": "openURLs", "urls": "ririvazuvire://on"}'))
reply = read_reply(malformed, bytearray())
assert reply == {"ok": False, "error": "malformed request"}, reply

oversized = connect()
oversized.sendall(struct.pack(">I", 1 << 20) + b'{"request": "openURLs", "urls": ["ririvazuvire://on"]}')
try:
    assert oversized.recv(1) == b"", "oversized connection stayed open"
except ConnectionResetError:
    pass

clients, per_client = 10, 100
value = lambda c, i: (c * per_client + i + 1) / 100000
acks = [0] * clients
def client(c):
    s = connect()
    s.sendall(b"".join(request(["ririvazuvire://intensity?value=%.5f" % value(c, i)]) for i in range(per_client)))
    buffer = bytearray()
    for _ in range(per_client):
        if (read_reply(s, buffer) or {}).get("ok") is True:
            acks[c] += 1
threads = [threading.Thread(target=client, args=(c,)) for c in range(clients)]
for t in threads: t.start()
for t in threads: t.join()
assert acks == [per_client] * clients, acks

# Each client's last command is applied after its others: the final
# intensity is the last value of one of them.
status = json.loads(subprocess.check_output([sys.argv[2], "status", "--json"]))
lasts = [value(c, per_client - 1) for c in range(clients)]
assert any(abs(status["intensity"] - v) < 1e-7 for v in lasts), status["intensity"]
assert status["userEnabled"] is False, status

# The silent client was served nothing and is let go at its deadline.
assert silent.recv(1) == b"", "the silent client was not disconnected"
print("protocol ok")
PY
grep -q "protocol ok" "$HARNESS_DIR/protocol.txt" || fail "protocol checks did not finish"
[ "$(grep -c "Dropped malformed instance message" "$HARNESS_DIR/leafshade.log")" -eq 1 ] || fail "malformed not logged once"
[ "$(grep -c "Dropped instance message with invalid length" "$HARNESS_DIR/leafshade.log")" -eq 1 ] ||
    fail "oversized not logged once"
grep -q "Closed instance connection that sent nothing" "$HARNESS_DIR/leafshade.log" || fail "silent client not logged"
echo PASS
