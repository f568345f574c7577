# Bash completion for vrellix: the replay (*.rpl) as the first word, then the options not yet
# given; the word after -tn names the track file and may be any file. A first word of "--" is
# the listing mode: its long options, their values, and replays or directories.
_vrellix_listing() {
    local current=$1
    case $current in
    --sort=*) mapfile -t COMPREPLY < <(compgen -P --sort= -W 'input name time' -- "${current#--sort=}") ;;
    --color=*) mapfile -t COMPREPLY < <(compgen -P --color= -W 'auto always never' -- "${current#--color=}") ;;
    --driver=*) mapfile -t COMPREPLY < <(compgen -P --driver= -W 'folder top file' -- "${current#--driver=}") ;;
    --per=*) mapfile -t COMPREPLY < <(compgen -P --per= -W 'gear car' -- "${current#--per=}") ;;
    --columns=*)
        # The name after the last comma, after those already given; a leaderboard's boards and a
        # season's standings have columns of their own (the table's, the page's, the workbook's).
        local given=${current#--columns=}
        local done=${given%"${given##*,}"}
        local names='rank time fin track track-id car gear colour opponent file error'
        if [[ " ${COMP_WORDS[*]} " == *" --leaderboard "* ]]; then
            names='rank driver time gap car gear colour attempts marks file opponent'
        elif [[ " ${COMP_WORDS[*]} " == *" --season="* ]]; then
            names='pos change driver total rounds'
        fi
        compopt -o nospace
        mapfile -t COMPREPLY < <(compgen -P "--columns=$done" -W "$names" -- "${given##*,}") ;;
    --jobs=* | --far-ahead=* | --top=*) ;;
    --track=* | --files-from=* | --xlsx=* | --output=* | --driver-names=* | --exclude-from=* | \
        --table=* | --json=* | --csv=* | --html=* | --markdown=* | --bbcode=*)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -P "${current%%=*}=" -f -- "${current#*=}") ;;
    --season=*)
        # Season files, and the directories to find them in.
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -P --season= -d -- "${current#--season=}"
                                 compgen -P --season= -f -X '!*.[tT][oO][mM][lL]' -- "${current#--season=}") ;;
    --title=*) ;;
    --save-tracks=*)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -P --save-tracks= -d -- "${current#--save-tracks=}") ;;
    --*)
        compopt -o nospace
        mapfile -t COMPREPLY < <(compgen -W '--table --json --csv --html --markdown --bbcode --xlsx= --output= --force
            --title= --sort= --track= --save-tracks= --files-from= --null --hidden --jobs= --color=
            --columns= --leaderboard --driver= --driver-names= --per= --all-tracks --exclude-from=
            --far-ahead= --left-off --top= --season= --help --version' -- "$current") ;;
    *)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -d -- "$current"
                                 compgen -f -X '!*.[rR][pP][lL]' -- "$current") ;;
    esac
}

_vrellix() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    if [[ $current == --* && COMP_CWORD -eq 1 ]] || [[ ${COMP_WORDS[1]} == --* && COMP_CWORD -gt 1 ]]; then
        _vrellix_listing "$current"
        return
    fi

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
