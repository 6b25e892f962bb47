#!/usr/bin/env bash
# The overlay drawn by GNOME Shell (Leafshade's extension) against the X11
# windows on XWayland (the extension disabled), on the headless GNOME Shell
# of this machine with the harness's two monitors and the overlay on at
# 0.18, while a Wayland window animates under it:
#  - resident memory of Leafshade, of XWayland and of gnome-shell;
#  - time from "on" to the texture on the screen (an upper bound: each
#    screenshot and its comparison take a while);
#  - the shell's CPU time per second and per frame while the window
#    animates (CLUTTER_SHOW_FPS gives the frames the shell drew), with the
#    overlay off, drawn by the shell, and as X11 windows.
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        LEAFSHADE_GNOME_EXTENSION_FORMS=build/release/src/desktop/Gnome/extension \
#        bench/measure-gnome-shell-overlay.sh [seconds per sample]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export SAMPLE=${1:-10} HERE=$here
bash -c '
    source "$HERE/../tests/sessions/gnome-harness.sh"
    EXTENSION=$(gnome_extension_folder)
    uuid=$(basename "$EXTENSION")
    gnome_harness_buses
    gnome_install_extension "$EXTENSION" enabled
    export LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY="$HARNESS_DIR/keep"
    touch "$LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY"
    gnome_harness_start
    version=$(gnome-shell --version)
    GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
    wait_until "attached" grep -q "Attached to Leafshade" "$HARNESS_DIR/leafshade.log"
    xwayland=$(pgrep -n -x Xwayland)
    rss() { awk "/^VmRSS:/ { print \$2 }" "/proc/$1/status"; }
    cpu() { awk "{ print \$14 + \$15 }" "/proc/$1/stat"; }
    ticks() { sed -n "s/^ticks //p" "$HARNESS_DIR/animated.out" | tail -n 1; }
    memory() {
        sleep 5
        echo "$1: RSS Leafshade $(rss "$LEAFSHADE_PID") kB, XWayland $(rss "$xwayland") kB, gnome-shell $(rss "$GNOME_SHELL_PID") kB"
    }
    extension() {
        gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method "org.gnome.Shell.Extensions.$1Extension" "$uuid" >/dev/null
    }
    # Upper bound: screenshots until one shows the texture.
    on_to_screen() {
        "$LEAFSHADE" off
        wait_until "the overlay off" gnome_shows_no_overlay
        local start=$(date +%s%N)
        "$LEAFSHADE" on
        HARNESS_TIMEOUT=60 wait_until "the overlay" gnome_overlay_blends_at 0.18
        echo "$1: on screen at its intensity $(( ($(date +%s%N) - start) / 1000000 )) ms after \"on\" (screenshots)"
    }
    sample() {
        sleep 3
        local c0 f0 c1 f1 clock
        clock=$(getconf CLK_TCK)
        c0=$(cpu "$GNOME_SHELL_PID") f0=$(ticks)
        sleep "$SAMPLE"
        c1=$(cpu "$GNOME_SHELL_PID") f1=$(ticks)
        awk -v c=$((c1 - c0)) -v f=$((f1 - f0)) -v t="$clock" -v s="$SAMPLE" -v what="$1" \
            "BEGIN { printf \"%s: gnome-shell CPU %.0f ms/s, %.1f frames/s of the animated window, %.2f ms of shell CPU per frame\n\", what, c * 1000 / t / s, f / s, (f ? c * 1000 / t / f : 0) }"
    }
    echo "$version, monitors $GNOME_MONITORS, the overlay at 0.18"

    # Memory first, before any screenshot (the shell keeps what they cost).
    "$LEAFSHADE" intensity 0.18
    memory "overlay off"
    "$LEAFSHADE" on
    memory "drawn by the shell"
    extension Disable
    wait_until "the X11 windows" has_overlays 2
    memory "X11 windows on XWayland"
    extension Enable
    wait_until "the X11 windows to go" has_overlays 0

    gnome_prepare_blend
    on_to_screen "drawn by the shell"
    extension Disable
    wait_until "the X11 windows" has_overlays 2
    on_to_screen "X11 windows on XWayland"

    GDK_BACKEND=wayland harness_spawn animated.out gjs "$HERE/tools/animated_window.js" leafshade-animated
    wait_until "the animated window" grep -q "^ticks" "$HARNESS_DIR/animated.out"
    sample "X11 windows on XWayland, a window animating"
    "$LEAFSHADE" off
    sample "overlay off, a window animating"
    "$LEAFSHADE" on
    extension Enable
    wait_until "the X11 windows to go" has_overlays 0
    sample "drawn by the shell, a window animating"
'
