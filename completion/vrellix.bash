# Bash completion for vrellix: the replay (*.rpl) as the first word, then the options not yet
# given; the word after -tn names the track file and may be any file.
_vrellix() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        # Replays, and the directories to find them in.
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -d -- "$current"
                                 compgen -f -X '!*.[rR][pP][lL]' -- "$current")
        return
    fi
    if [[ $previous == -tn ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return
    fi

    local option word unused=()
    for option in -t -tn -o; do
        for word in "${COMP_WORDS[@]:1:COMP_CWORD - 1}"; do
            [[ $word == "$option" ]] && continue 2
        done
        unused+=("$option")
    done
    mapfile -t COMPREPLY < <(compgen -W "${unused[*]}" -- "$current")
}
complete -F _vrellix vrellix
