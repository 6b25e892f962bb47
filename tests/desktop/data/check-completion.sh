#!/usr/bin/env bash
# Loads the bash completion as bash-completion would and checks a few
# completions against the real program: commands, preset IDs from
# `leafshade presets`, shortcut values, excluded-application IDs from
# `leafshade exclude list` (a stand-in program answers that one, since the
# command line here may not have it yet), and installed application IDs from
# `leafshade applications` (the real program, over a scratch applications
# folder). Then asks fish the same, and
# checks that zsh's compinit binds the zsh script to the command.
#
#   check-completion.sh LEAFSHADE COMPLETION_SCRIPT
set -euo pipefail
leafshade=$1
script=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/leafshade-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
export XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/none"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
mkdir -p "$XDG_DATA_HOME/applications"
for entry in debian-xterm:XTerm debian-uxterm:UXTerm org.gnome.TextEditor:"Text Editor"; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "${entry#*:}" \
        >"$XDG_DATA_HOME/applications/${entry%%:*}.desktop"
done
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
command_words="applications autostart display displays exclude fullscreen gnome-extension intensity off on preset presets quit render schedule shortcut status toggle"
commands=$(tr ' ' '\n' <<<"$command_words" | sort)
# What is typed, then what completion offers (sorted, one a line).
while IFS='|' read -r typed offered; do
    read -ra words <<<"$typed"
    # A trailing space starts a new, empty word.
    [[ $typed == *" " ]] && words+=("")
    expect "$(tr ' ' '\n' <<<"$offered" | sed '/^$/d' | sort)" "${words[@]}"
done <<TABLE
leafshade |$command_words
leafshade pre|preset presets
leafshade --foreground q|quit
leafshade --|--autostart --foreground --help --version
leafshade autostart |off on status
leafshade gnome-extension |enable
leafshade gn|gnome-extension
leafshade status |--json --watch
leafshade status --watch |--json --watch
leafshade schedule |add off on remove
leafshade fullscreen |pause show
leafshade shortcut |ctrl+alt+p none super+shift+p
leafshade shortcut su|super+shift+p
leafshade shortcut con|
leafshade displays |--json
leafshade display DP-1 |off on
leafshade exclude add |debian-uxterm debian-xterm org.gnome.TextEditor
leafshade exclude add deb|debian-uxterm debian-xterm
leafshade --foreground exclude add org.|org.gnome.TextEditor
TABLE

# Every preset the program lists, and only those.
presets=$(leafshade presets | cut -f1 | sort)
[ "$(wc -l <<<"$presets")" -eq 18 ] || fail "presets: $presets"
expect "$presets" leafshade preset ""
expect "$(printf '%s\n' sage-press saddle-linen sunbaked-parchment | sort)" leafshade preset s
expect "$(printf '%s\n' sage-press saddle-linen sunbaked-parchment | sort)" leafshade render --scale 1 --preset s
expect $'png\nrgba' leafshade render --format ""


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

# zsh: the script parses, and compinit, finding it on fpath, binds it to
# the command.
if command -v zsh >/dev/null; then
    zsh -n "$(dirname "$script")/_leafshade" || fail "zsh script"
    bound=$(ZDOTDIR="$work" zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump"; print -r -- "$_comps[leafshade]"' zsh "$(dirname "$script")" "$work")
    [ "$bound" = _leafshade ] || fail "zsh binds [$bound] to leafshade"
fi

# fish: the same questions as for bash, asked of fish itself (the words
# only, not their descriptions). The stand-in still answers `exclude list`.
if command -v fish >/dev/null; then
    fish_script="$(dirname "$script")/leafshade.fish"
    fish -n "$fish_script" || fail "fish script"
    fish_expect() {
        local expected=$1 line=$2 got
        got=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_script" "$line" | cut -f1 | sort)
        [ "$got" = "$expected" ] || fail "fish completing '$line': expected [$expected], got [$got]"
    }
    fish_expect "$commands" "leafshade "
    fish_expect "$(printf '%s\n' preset presets)" "leafshade pre"
    PATH="$work/bin:${PATH#"$work/stand-in:"}" fish_expect "$presets" "leafshade preset "
    fish_expect $'super+shift+p' "leafshade shortcut su"
    fish_expect enable "leafshade gnome-extension "
    fish_expect "$(printf '%s\n' ctrl+alt+p none super+shift+p | sort)" "leafshade shortcut "
    PATH="$work/bin:${PATH#"$work/stand-in:"}" fish_expect "$(printf '%s\n' debian-uxterm debian-xterm)" "leafshade exclude add deb"
    fish_expect "$(printf '%s\n' org.gimp.GIMP org.inkscape.Inkscape | sort)" "leafshade exclude remove "
    fish_expect "$(printf '%s\n' png rgba)" "leafshade render --format "
fi
echo PASS
