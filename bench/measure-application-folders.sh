#!/usr/bin/env bash
# Measures what changes in a large applications folder cost the running
# program under Xvfb, openbox and picom: 5,000 desktop entries, four writers
# each rewriting an entry every 50 ms for a while, and meanwhile `leafshade
# status` asked every 0.2 s. Prints the program's CPU time over the writing
# and over the quiet seconds after it, and the slowest and median status
# answers (targets: status stays as quick as at rest; nothing once quiet).
# usage: LEAFSHADE=build/ci/src/desktop/leafshade bench/measure-application-folders.sh [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WRITING=${1:-30}
bash -c '
    source "'"$here"'/../tests/sessions/harness.sh"
    harness_start
    applications="$XDG_DATA_HOME/applications"
    mkdir -p "$applications"
    export XDG_DATA_DIRS="$HARNESS_DIR/no-system-entries"
    for i in $(seq 1 5000); do
        printf "[Desktop Entry]\nType=Application\nName=Application %s\nName[de]=Anwendung %s\nName[fr]=Application %s\nComment=One of many\nComment[de]=Eine von vielen\nExec=application-%s %%U\nIcon=application-%s\nCategories=Utility;\n" \
            "$i" "$i" "$i" "$i" "$i" >"$applications/org.example.Application$i.desktop"
    done
    harness_start_leafshade
    ticks() { awk "{ print \$14 + \$15 }" "/proc/$LEAFSHADE_PID/stat"; }
    hz=$(getconf CLK_TCK)
    sleep 2
    start=$(ticks)
    for writer in 1 2 3 4; do
        harness_spawn writer$writer.out bash -c "end=\$((SECONDS + $WRITING)); while [ \$SECONDS -lt \$end ]; do
            printf \"[Desktop Entry]\nType=Application\nName=Busy \$RANDOM\nExec=busy\n\" >\"$applications/org.example.Busy$writer.desktop\"; sleep 0.05; done"
    done
    samples=()
    end=$((SECONDS + WRITING))
    while [ $SECONDS -lt $end ]; do
        t0=$(date +%s%N)
        "$LEAFSHADE" status >/dev/null
        samples+=($(( ($(date +%s%N) - t0) / 1000000 )))
        sleep 0.2
    done
    writing=$(( $(ticks) - start ))
    sleep 3
    quiet_start=$(ticks)
    sleep 5
    quiet=$(( $(ticks) - quiet_start ))
    printf "%s\n" "${samples[@]}" | sort -n | awk -v writing="$writing" -v quiet="$quiet" -v hz="$hz" -v seconds="$WRITING" "{ v[NR] = \$1 } END {
        printf \"CPU while four writers ran %d s: %.2f s; over 5 quiet seconds after: %.2f s\n\", seconds, writing / hz, quiet / hz
        printf \"status answers: median %d ms, slowest %d ms over %d\n\", v[int((NR + 1) / 2)], v[NR], NR }"
'
