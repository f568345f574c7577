#!/usr/bin/env bash
# Completes command lines with the bash completion of vrellix in a directory of known files and
# compares the candidates, one row per case.
set -uo pipefail
completion=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir races 'old races'
touch race.rpl other.rpl LOUD.RPL notes.txt 'with space.rpl' races/a.rpl races/b.trk cup.toml

compopt() { :; } # only valid while readline completes; the candidates are what is tested
# shellcheck source=vrellix.bash
source "$completion"

failures=0
# Completes the line (the last word is the one being completed) and checks the sorted candidates.
expect() {
    local want=$1 line=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _vrellix
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
    if [[ $got != "$want" ]]; then
        printf 'FAIL "%s": got "%s", want "%s"\n' "$line" "$got" "$want"
        failures=$((failures + 1))
    fi
}

# want (sorted, |-separated)                           command line
expect 'LOUD.RPL|old races|other.rpl|race.rpl|races|with space.rpl' 'vrellix '
expect 'race.rpl|races'                                 'vrellix ra'
expect 'races/a.rpl'                                    'vrellix races/'
expect 'with space.rpl'                                 'vrellix wi'
expect '-o|-t|-tn'                                      'vrellix race.rpl '
expect '-tn'                                            'vrellix race.rpl -o -t -'
expect ''                                               'vrellix race.rpl -t -tn mine -o -t'
expect 'LOUD.RPL|cup.toml|notes.txt|old races|other.rpl|race.rpl|races|with space.rpl' 'vrellix race -t -tn '
# The listing mode: its long options, their values, and replays or directories after them.
expect '--color=|--columns=|--csv'                      'vrellix --c'
expect '--far-ahead=|--files-from=|--force'              'vrellix --f'
expect '--html'                                         'vrellix --ht'
expect '--output=races/a.rpl|--output=races/b.trk'      'vrellix --html --output=races/'
expect '--xlsx=other.rpl'                               'vrellix --json --xlsx=ot'
expect '--json=races/a.rpl|--json=races/b.trk'          'vrellix --html --json=races/'
expect ''                                               'vrellix --html --title='
expect '--sort=name'                                    'vrellix --json --sort=n'
expect '--color=always|--color=auto'                    'vrellix --table --color=a'
expect '--columns=car|--columns=colour'                 'vrellix --table --columns=c'
expect '--columns=time,track|--columns=time,track-id'   'vrellix --table --columns=time,tr'
expect '--save-tracks=old races|--save-tracks=races'   'vrellix --json --save-tracks='
expect 'race.rpl|races'                                 'vrellix --json ra'
expect '--leaderboard|--left-off'                       'vrellix --le'
expect '--left-off'                                     'vrellix --leaderboard --lef'
expect '--exclude-from='                                'vrellix --leaderboard --ex'
expect '--exclude-from=notes.txt'                       'vrellix --leaderboard --exclude-from=no'
expect '--far-ahead='                                   'vrellix --leaderboard --fa'
expect '--all-tracks'                                   'vrellix --leaderboard --al'
expect '--driver=file|--driver=folder'                  'vrellix --leaderboard --driver=f'
expect '--driver=top'                                   'vrellix --leaderboard --driver=t'
expect '--driver-names='                                'vrellix --leaderboard --driver-'
expect '--season='                                      'vrellix --sea'
expect '--season=cup.toml|--season=old races|--season=races' 'vrellix --season='
expect '--columns=change|--columns=driver|--columns=pos|--columns=rounds|--columns=total' 'vrellix --season=cup.toml --columns='
expect '--per=car|--per=gear'                           'vrellix --leaderboard --per='
expect '--columns=car|--columns=colour'                 'vrellix --leaderboard --columns=c'
expect '--columns=rank,driver'                          'vrellix --leaderboard --columns=rank,d'
expect '--track=races/a.rpl|--track=races/b.trk'        'vrellix --json --track=races/'
expect 'notes.txt'                                      'vrellix race -tn no'
expect 'races/a.rpl|races/b.trk'                        'vrellix race -t -tn races/'

((failures == 0)) || exit 1
echo "all completions as expected"
