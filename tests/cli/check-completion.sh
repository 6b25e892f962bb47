#!/usr/bin/env bash
# Loads the bash completion as bash-completion would and checks a few
# completions against the real program: commands, preset IDs from
# `leafshade presets`, shortcut values, and excluded-application IDs from
# `leafshade exclude list` (a stand-in program answers that one, since the
# command line here may not have it yet).
#
#   check-completion.sh LEAFSHADE COMPLETION_SCRIPT
set -euo pipefail
leafshade=$1
script=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/leafshade-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
mkdir "$work/bin" "$work/stand-in"
ln -s "$leafshade" "$work/bin/leafshade"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# bash-completion itself, then the script, as the completion loader does.
source /usr/share/bash-completion/bash_completion
source "$script"
complete -p leafshade | grep -q -- '-F _leafshade leafshade$' || fail "complete -p leafshade: $(complete -p leafshade)"

# Completes the words typed so far (the last one may be partial) and prints
# the candidates, sorted, one a line.
completions() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _leafshade
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local expected=$1
    shift
    local got
    got=$(completions "$@")
    [ "$got" = "$expected" ] || fail "completing '$*': expected [$expected], got [$got]"
}

PATH="$work/bin:$PATH"
expect "$(printf '%s\n' exclude intensity off on preset presets quit render schedule shortcut status toggle | sort)" leafshade ""
expect "$(printf '%s\n' preset presets)" leafshade pre
expect $'quit' leafshade --foreground q
expect "$(printf '%s\n' --foreground --help --version | sort)" leafshade --
expect $'--json' leafshade status ""
expect "$(printf '%s\n' add off on remove | sort)" leafshade schedule ""

# Every preset the program lists, and only those.
presets=$(leafshade presets | cut -f1 | sort)
[ "$(wc -l <<<"$presets")" -eq 18 ] || fail "presets: $presets"
expect "$presets" leafshade preset ""
expect "$(printf '%s\n' sage-press saddle-linen sunbaked-parchment | sort)" leafshade preset s
expect "$(printf '%s\n' sage-press saddle-linen sunbaked-parchment | sort)" leafshade render --scale 1 --preset s
expect $'png\nrgba' leafshade render --format ""

expect $'super+shift+p' leafshade shortcut su
expect "$(printf '%s\n' ctrl+alt+p super+shift+p none control-option-p command-shift-p disabled | sort)" leafshade shortcut ""

# exclude remove offers the IDs that `exclude list` prints before its tab.
cat >"$work/stand-in/leafshade" <<'STANDIN'
#!/bin/sh
[ "$1 $2" = "exclude list" ] && printf 'org.gimp.GIMP\tGIMP\norg.inkscape.Inkscape\tInkscape\n'
STANDIN
chmod +x "$work/stand-in/leafshade"
PATH="$work/stand-in:$PATH"
expect "$(printf '%s\n' org.gimp.GIMP org.inkscape.Inkscape | sort)" leafshade exclude remove ""
expect $'org.inkscape.Inkscape' leafshade exclude remove org.i
expect "$(printf '%s\n' add list remove | sort)" leafshade exclude ""

# zsh and fish read their scripts only when installed; at least they parse.
if command -v zsh >/dev/null; then zsh -n "$(dirname "$script")/_leafshade" || fail "zsh script"; fi
if command -v fish >/dev/null; then fish -n "$(dirname "$script")/leafshade.fish" || fail "fish script"; fi
echo PASS
