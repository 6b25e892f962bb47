#!/usr/bin/env bash
# Measures the leafshade command against a running Leafshade under Xvfb with
# openbox and picom: the round trip of `leafshade toggle` beside the floor set
# by a 40-line C client speaking the same socket protocol (toggle-client.c),
# the command's peak resident memory, `leafshade --version` and `leafshade
# status`. Each figure is the median of the rounds (an even number, so the
# overlay ends as it began); peak memory is the largest of them.
# The running Leafshade is started by `leafshade on`, so a build without the
# test hooks (release) is measured as shipped. LEAFSHADE_COMMAND measures
# another build's command against it (an older one, to compare).
# usage: LEAFSHADE=build/release/src/desktop/leafshade bench/measure-command.sh [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=${1:-40}
source "$here/../tests/sessions/harness.sh"
harness_start
harness_spawn leafshade.log "$LEAFSHADE" on
wait_until "Leafshade" "$LEAFSHADE" status
client="$HARNESS_DIR/toggle-client"
cc -O2 -o "$client" "$here/toggle-client.c"
/usr/bin/python3 - "$rounds" "$client" "${LEAFSHADE_COMMAND:-$LEAFSHADE}" <<'PYTHON'
import statistics, subprocess, sys, tempfile, time

rounds, client, leafshade = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rounds += rounds % 2

def run(arguments):
    """Wall time of one run in ms."""
    started = time.perf_counter()
    if subprocess.run(arguments, stdout=subprocess.DEVNULL).returncode != 0:
        sys.exit(f"{arguments} failed")
    return (time.perf_counter() - started) * 1000

def peak(arguments):
    """Peak resident memory of one run in MB, as GNU time reports it (a
    child of this interpreter would count the interpreter's own pages
    before the exec)."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + arguments,
                       stdout=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1]) / 1024

def measure(arguments):
    times = [run(arguments) for _ in range(rounds)]
    return statistics.median(times), max(peak(arguments) for _ in range(4))

floor_ms, floor_mb = measure([client])
toggle_ms, toggle_mb = measure([leafshade, "toggle"])
version_ms, version_mb = measure([leafshade, "--version"])
status_ms, status_mb = measure([leafshade, "status"])
print(f"{rounds} rounds each, medians")
print(f"toggle round trip   leafshade {toggle_ms:7.2f} ms   C client {floor_ms:7.2f} ms   "
      f"ratio {toggle_ms / floor_ms:5.2f} (target <= 2)")
print(f"toggle peak memory  leafshade {toggle_mb:7.2f} MB   C client {floor_mb:7.2f} MB   "
      f"ratio {toggle_mb / floor_mb:5.2f} (target <= 6 MB)")
print(f"--version           leafshade {version_ms:7.2f} ms, {version_mb:.2f} MB")
print(f"status (the text)   leafshade {status_ms:7.2f} ms, {status_mb:.2f} MB")
PYTHON
