#!/usr/bin/env bash
# Installs into a scratch prefix, registers the URL scheme for a scratch user
# the documented way, and opens a ririvazuvire:// URL with xdg-open: the URL
# must reach the running instance. The installed command finds the installed
# instance program by itself and starts it when none runs.
#   check-desktop-entry.sh BUILD_DIR SOURCE_DIR TEST_HOST
set -euo pipefail
build=$1 source=$2 host=$3

scratch=$(mktemp -d /tmp/leafshade-desktop-XXXXXX)
# Only the processes this script knows of: "kill 0" would end the whole
# process group, the test runner included.
trap 'for p in ${instance:-} ${detached:-}; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/leafshade libexec/leafshade/leafshade share/applications/leafshade.desktop share/icons/hicolor/scalable/apps/leafshade.svg \
         share/metainfo/io.github.leafshade.Leafshade.metainfo.xml \
  share/man/man1/leafshade.1 share/bash-completion/completions/leafshade share/zsh/site-functions/_leafshade \
  share/fish/vendor_completions.d/leafshade.fish; do
  [ -e "$scratch/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
desktop-file-validate "$scratch/prefix/share/applications/leafshade.desktop"
appstreamcli validate --no-net "$scratch/prefix/share/metainfo/io.github.leafshade.Leafshade.metainfo.xml" >/dev/null
# The entry names the installed instance program by its full path, so it
# works without the prefix's bin folder on PATH.
grep -qx "Exec=$scratch/prefix/libexec/leafshade/leafshade %u" "$scratch/prefix/share/applications/leafshade.desktop" || {
  echo "the entry does not run the installed program:" >&2
  grep '^Exec=' "$scratch/prefix/share/applications/leafshade.desktop" >&2
  exit 1
}

# A user of their own: nothing of this machine's desktop settings is used.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/prefix/share XDG_CONFIG_HOME=$scratch/config
export XDG_DATA_DIRS=$scratch/none XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# xdg-open consults scheme handlers only when it thinks there is a display,
# and a command without a runtime-folder socket looks for an instance on its
# display: a display of its own that no X server has, so neither another
# test's Xvfb nor the developer's own session takes the URLs.
export DISPLAY=:$((40000 + $$ % 20000))
unset WAYLAND_DISPLAY
update-desktop-database "$XDG_DATA_HOME/applications"
xdg-mime default leafshade.desktop x-scheme-handler/ririvazuvire
handler=$(xdg-mime query default x-scheme-handler/ririvazuvire)
[ "$handler" = leafshade.desktop ] || { echo "handler is '$handler'" >&2; exit 1; }

# The installed instance program becomes the headless host, which has the
# same command line; the command stays the installed one. PATH does not name
# the prefix's bin folder.
ln -sf "$host" "$scratch/prefix/libexec/leafshade/leafshade"
leafshade() { "$scratch/prefix/bin/leafshade" "$@"; }
# The command turns into the instance program in the foreground: the same
# process serves.
"$scratch/prefix/bin/leafshade" >"$scratch/instance.out" 2>"$scratch/instance.err" &
instance=$!
for _ in $(seq 3000); do grep -q '^ready$' "$scratch/instance.out" && break; sleep 0.02; done
grep -q '^ready$' "$scratch/instance.out" || { echo "instance did not start" >&2; exit 1; }
grep -qx "started pid $instance" "$scratch/instance.out" || { echo "another process serves" >&2; exit 1; }

# xdg-open never connects to the display on this path.
DE= XDG_CURRENT_DESKTOP= xdg-open 'ririvazuvire://toggle'
for _ in $(seq 3000); do grep -q '^userEnabled true$' "$scratch/instance.out" && break; sleep 0.02; done
grep -q '^userEnabled true$' "$scratch/instance.out" || {
  echo "the URL did not reach the instance" >&2
  cat "$scratch/instance.out" "$scratch/instance.err" >&2
  exit 1
}
echo "xdg-open reached the instance"

# quit ends it cleanly, socket and all.
leafshade quit
wait "$instance" || { echo "the instance did not exit cleanly" >&2; exit 1; }
[ ! -e "$XDG_RUNTIME_DIR/leafshade/instance.sock" ] || { echo "the socket was left behind" >&2; exit 1; }

# With nothing running, xdg-open returns: the command starts Leafshade in
# its own session in the background and returns once the URL is applied.
unset LEAFSHADE_FOREGROUND
started=$(date +%s%N)
DE= XDG_CURRENT_DESKTOP= timeout 60 xdg-open 'ririvazuvire://on' ||
  { echo "xdg-open did not return (status $?)" >&2; exit 1; }
echo "xdg-open with nothing running returned after $((($(date +%s%N) - started) / 1000000)) ms"
status=$(leafshade status --json)
detached=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["pid"])' <<<"$status")
python3 -c 'import json, sys; assert json.load(sys.stdin)["userEnabled"] is True' <<<"$status" ||
  { echo "the URL was not applied: $status" >&2; exit 1; }
leafshade quit
echo "the detached instance $detached started, served and quit"

# The installed command, with nothing running, starts the installed instance
# program in the background by itself.
leafshade off || { echo "leafshade off with nothing running failed" >&2; exit 1; }
detached=$(leafshade status --json | python3 -c 'import json, sys; print(json.load(sys.stdin)["pid"])')
[ "$(readlink "/proc/$detached/exe")" = "$(readlink -f "$host")" ] ||
  { echo "the command started $(readlink "/proc/$detached/exe")" >&2; exit 1; }
leafshade quit
echo "the installed command started the installed instance program"
