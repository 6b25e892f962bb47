#!/usr/bin/env bash
# Without any display the program says so in one line and exits with 1.
set -uo pipefail
LEAFSHADE=${LEAFSHADE:?set LEAFSHADE to the leafshade binary}
# A runtime folder of its own, so no running Leafshade takes the start over.
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/leafshade-test.XXXXXX")
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
for wayland in "" "wayland-test-none"; do
    errors=$(env -u DISPLAY WAYLAND_DISPLAY="$wayland" "$LEAFSHADE" 2>&1 >/dev/null)
    status=$?
    [ $status -eq 1 ] || { echo "FAIL: exit status $status (WAYLAND_DISPLAY=$wayland)"; exit 1; }
    [ "$(wc -l <<<"$errors")" -eq 1 ] || { echo "FAIL: expected one line, got: $errors"; exit 1; }
    grep -q "DISPLAY is not set" <<<"$errors" || { echo "FAIL: unclear message: $errors"; exit 1; }
done
# A display that cannot be reached is reported the same way, without Qt's abort.
errors=$(env -u WAYLAND_DISPLAY DISPLAY=:987 "$LEAFSHADE" 2>&1 >/dev/null)
status=$?
[ $status -eq 1 ] || { echo "FAIL: exit status $status for an unreachable display"; exit 1; }
grep -q 'cannot open the X display ":987"' <<<"$errors" || { echo "FAIL: unclear message: $errors"; exit 1; }
echo PASS
