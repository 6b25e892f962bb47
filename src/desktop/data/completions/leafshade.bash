# bash completion for leafshade

_leafshade_words() {
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$1" -- "$2"))
}

_leafshade() {
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The command word, after an optional --foreground.
    local first=1
    [[ ${COMP_WORDS[1]} == --foreground ]] && first=2
    local commands="on off toggle intensity status fullscreen presets preset schedule exclude applications shortcut displays display autostart quit render gnome-extension"

    if ((COMP_CWORD == first)); then
        if [[ $cur == -* ]]; then
            _leafshade_words $'--help\n--version\n--foreground\n--autostart' "$cur"
        else
            _leafshade_words "${commands// /$'\n'}" "$cur"
        fi
        return
    fi

    local command=${COMP_WORDS[first]} position=$((COMP_CWORD - first))
    case $command in
    preset)
        ((position == 1)) && _leafshade_words "$("$program" presets 2>/dev/null | cut -f1)" "$cur"
        ;;
    status)
        ((position >= 1)) && _leafshade_words $'--json\n--watch' "$cur"
        ;;
    schedule)
        ((position == 1)) && _leafshade_words $'on\noff\nadd\nremove' "$cur"
        ;;
    fullscreen)
        ((position == 1)) && _leafshade_words $'pause\nshow' "$cur"
        ;;
    exclude)
        if ((position == 1)); then
            _leafshade_words $'add\nremove\nlist' "$cur"
        elif ((position == 2)) && [[ ${COMP_WORDS[first + 1]} == remove ]]; then
            _leafshade_words "$("$program" exclude list 2>/dev/null | cut -f1)" "$cur"
        elif ((position == 2)) && [[ ${COMP_WORDS[first + 1]} == add ]]; then
            # An application ID, or a .desktop file by its path.
            if [[ $cur == */* || $cur == .* ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            else
                _leafshade_words "$("$program" applications 2>/dev/null | cut -f1)" "$cur"
            fi
        fi
        ;;
    shortcut)
        ((position == 1)) && _leafshade_words $'ctrl+alt+p\nsuper+shift+p\nnone' "$cur"
        ;;
    displays)
        ((position == 1)) && _leafshade_words --json "$cur"
        ;;
    display)
        if ((position == 1)); then
            _leafshade_words "$("$program" displays --json 2>/dev/null | sed -n 's/^ *"name": "\(.*\)",$/\1/p')" "$cur"
        elif ((position == 2)); then
            _leafshade_words $'on\noff' "$cur"
        fi
        ;;
    autostart)
        ((position == 1)) && _leafshade_words $'on\noff\nstatus' "$cur"
        ;;
    gnome-extension)
        ((position == 1)) && _leafshade_words enable "$cur"
        ;;
    render)
        case $prev in
        --preset) _leafshade_words "$("$program" presets 2>/dev/null | cut -f1)" "$cur" ;;
        --format) _leafshade_words $'png\nrgba' "$cur" ;;
        --output) COMPREPLY=($(compgen -f -- "$cur")) ;;
        --scale | --seed) ;;
        *) _leafshade_words $'--preset\n--scale\n--seed\n--format\n--output\n--help' "$cur" ;;
        esac
        ;;
    esac
}

complete -F _leafshade leafshade
