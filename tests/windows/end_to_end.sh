#!/usr/bin/env bash
# end_to_end.sh WINE_RUN PREFIX VRELLIX_EXE CONSOLE_PROBE_EXE DEMO_RPL WORK_DIR
# Runs vrellix.exe under wine with a tmux pseudo-terminal as its terminal, one case at a time,
# and compares the screen that tmux renders (text, and colours with capture-pane -e), the exit
# code, standard output and the files written.
set -uo pipefail

wine_run=$1 prefix=$2 vrellix=$3 probe=$4 demo=$5 work=$6
rm -rf "$work"
mkdir -p "$work"
socket=$work/tmux.socket
failures=0
passes=0

fail() {
    echo "FAIL [$case_name] $*"
    failures=$((failures + 1))
}

pass() {
    passes=$((passes + 1))
}

# Case directory with the replays every case may use: the demo (a finished race on DEMO, the
# Ferrari GTO in Ferrari red against Helen Wheels in dark red), one cut short inside its header,
# the demo on a track named CON (device.rpl), and the demo on a track named R CR BEL D driven in
# a car BS BS CR LF (controls.rpl).
new_case() {
    case_name=$1
    dir=$work/$case_name
    mkdir -p "$dir"
    cp "$demo" "$dir/demo.rpl"
    head -c 100 "$demo" >"$dir/short.rpl"
    cp "$demo" "$dir/device.rpl"
    printf 'CON\0\0\0\0\0' | dd of="$dir/device.rpl" bs=1 seek=13 conv=notrunc status=none
    cp "$demo" "$dir/controls.rpl"
    printf '\b\b\r\n' | dd of="$dir/controls.rpl" bs=1 seek=0 conv=notrunc status=none
    printf 'R\r\aD\0\0\0\0' | dd of="$dir/controls.rpl" bs=1 seek=13 conv=notrunc status=none
}

# Temporary files of a track file written whole or not at all, anywhere in the case directory.
expect_no_temporary_files() {
    local left
    left=$(find "$dir" -name '*.tmp')
    [[ -z $left ]] && pass || fail "temporary files left: $left"
}

# expect_failure_line NNN: standard output is exactly the runtime-error line of error NNN.
expect_failure_line() {
    if LC_ALL=C grep -qaE "^Runtime error $1 at [0-9A-F]{4}:[0-9A-F]{4}\\."$'\r$' "$dir/stdout.bin" &&
        [[ $(wc -l <"$dir/stdout.bin") == 1 ]]; then
        pass
    else
        fail "standard output: $(cat -A "$dir/stdout.bin")"
    fi
}

# run WINDOWS_PROGRAM [ARGUMENT...]: runs it in a fresh tmux window of 100 x 40 in the case
# directory (or in run_dir when set), standard output to stdout.bin; leaves screen.txt,
# colours.txt and exit_code.
run() {
    local command
    command=$(printf '%q ' "$wine_run" "$prefix" "$@")
    rm -f "$dir/rc"
    tmux -S "$socket" -f /dev/null new-session -d -x 100 -y 40 -c "${run_dir:-$dir}" \
        "$command >$(printf %q "$dir/stdout.bin"); echo \$? >$(printf %q "$dir/rc"); sleep 600"
    local waited=0
    until [[ -s $dir/rc ]] || ((waited > 600)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    exit_code=$(cat "$dir/rc" 2>/dev/null || echo timeout)
    # The console is drawn by wine's own process: wait until the screen stops changing.
    local previous=""
    for _ in $(seq 50); do
        tmux -S "$socket" capture-pane -p -e >"$dir/colours.txt"
        [[ $(cat "$dir/colours.txt") == "$previous" ]] && break
        previous=$(cat "$dir/colours.txt")
        sleep 0.1
    done
    tmux -S "$socket" capture-pane -p | drop_trailing_blank_lines >"$dir/screen.txt"
    tmux -S "$socket" kill-server 2>/dev/null
}

# Trailing spaces of each line and blank lines at the end are no part of what a screen shows.
drop_trailing_blank_lines() {
    sed -e 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

expect_exit() {
    [[ $exit_code == "$1" ]] && pass || fail "exit code $exit_code, expected $1"
}

expect_no_standard_output() {
    [[ ! -s $dir/stdout.bin ]] && pass || fail "standard output: $(cat -A "$dir/stdout.bin")"
}

expect_screen() {
    if diff -u <(printf '%s\n' "$@" | drop_trailing_blank_lines) "$dir/screen.txt" \
        >"$dir/screen.diff"; then
        pass
    else
        fail "screen differs:"
        cat "$dir/screen.diff"
    fi
}

expect_screen_has() {
    grep -qF -- "$1" "$dir/screen.txt" && pass || fail "screen lacks: $1"
}

# expect_colour_line REGEX: a line of the coloured capture matches (extended regex, ESC as \e).
expect_colour_line() {
    local pattern=${1//\\e/$'\e'}
    grep -qE -- "$pattern" "$dir/colours.txt" && pass ||
        fail "no coloured line matches $1: $(cat -A "$dir/colours.txt")"
}

BANNER=(
    "Vrellix version 1.25"
    ""
    "Shows what a racing replay holds and saves the track it was driven on."
    ""
)
REPORT=(
    "Track name        : DEMO"
    "Time              : 03:35.25 (finished)"
    ""
    "----------------------------"
    ""
    "Player\`s car      : Ferrari GTO"
    "Gear shifting mode: auto"
    "Car colour        : Ferrari red ███"
    ""
    "----------------------------"
    ""
    "Opponent          : Helen Wheels"
    "Opponent\`s car    : Porsche Carrera 4"
    "Gear shifting mode: manual"
    "Car colour        : dark red ███"
    ""
)

new_case report_in_colour
# Yellow on blue at start-up: the samples keep the blue, and yellow on blue comes back at the end.
# The probe reads the cells back from the console: each sample in its palette colour on blue
# (Ferrari red 12, dark red 4), and all the text after the first one yellow on blue again, the
# start-up colours.
run "$probe" 1E "$vrellix" demo
expect_exit 0
expect_no_standard_output
expect_screen "${BANNER[@]}" "${REPORT[@]}" "attribute after: 1E" \
    "Ferrari red sample: 1C 1C 1C 1C" \
    "dark red sample: 14 14 14 14" \
    "text after the first sample: 1E"
expect_colour_line '^\e\[93m\e\[44mVrellix version 1\.25'
# The samples change the foreground alone, and the start-up foreground follows each of them.
expect_colour_line 'Ferrari red\e\[91m ███$'
expect_colour_line 'dark red\e\[31m ███$'
expect_colour_line '^\e\[93m-{28}$'
expect_colour_line '^\e\[93mattribute after: 1E$'

new_case plain_report
run "$vrellix" demo.rpl
expect_exit 0
expect_no_standard_output
expect_screen "${BANNER[@]}" "${REPORT[@]}"

USAGE=(
    "There was an error!" \
    "" \
    "Usage:" \
    "VRELLIX filename [-t] [-tn]" \
    "" \
    "filename  Specifies the replay whose data will be displayed." \
    "" \
    "-t        Extracts the track that is used in the replay" \
    "-tn       Specifies a custom file name to save the track in" \
    "          (requires -t)." \
    "-o        Overwrite previously existing files."
)

new_case usage
run "$vrellix"
expect_exit 0
expect_no_standard_output
expect_screen "${BANNER[@]}" "${USAGE[@]}"

# A named replay that cannot be shown: the usage, then the failure with the look-up's number.
# A name Windows takes for a device (con.rpl is the console) is no replay file: no read.
new_case missing_replay
mkdir -p "$dir/folder.rpl"
for row in "missing 2" "nowhere\\demo 3" "folder.rpl 5" "con 2" "nul.rpl 2"; do
    read -r name number <<<"$row"
    case_name="missing_replay $name"
    run "$vrellix" "$name"
    expect_exit "$number"
    expect_screen "${BANNER[@]}" "${USAGE[@]}"
    expect_failure_line "$(printf %03d "$number")"
done
new_case replay_cut_short
run "$probe" 1E "$vrellix" short
expect_exit 100
expect_screen "${BANNER[@]}" "attribute after: 1E"
expect_failure_line 100

new_case track_file
run "$vrellix" demo -t
expect_exit 0
expect_no_standard_output
expect_screen "${BANNER[@]}" "${REPORT[@]}" "Track file successfully created!"
if cmp -s "$dir/DEMO.trk" <(tail -c +27 "$demo" | head -c 1802); then
    pass
else
    fail "DEMO.trk is not the track block of the replay"
fi
run "$vrellix" demo -t
expect_screen_has "Error: Track exists; no track was created!"
expect_exit 0
run "$vrellix" demo -t -o -tn demo.rpl
expect_screen_has "Error: Track file would replace the replay; no track was created!"
cmp -s "$dir/demo.rpl" "$demo" && pass || fail "the replay was changed"

new_case track_named_like_a_device
run "$vrellix" device -t
expect_exit 0
expect_screen_has "Track name        : CON"
expect_screen_has "Track file successfully created!"
[[ -f $dir/_CON.trk && $(stat -c %s "$dir/_CON.trk") == 1802 ]] && pass || fail "no _CON.trk"

# A track file is written whole or not at all: a failure leaves nothing, not even the temporary
# file, and an existing file is either replaced whole or left as it was.
new_case track_file_whole_or_nothing
mkdir -p "$dir/folder.trk"
for row in "nowhere\\road.trk 3" "folder.trk 5" "sub\\ 5" "sub/ 5"; do
    read -r name number <<<"$row"
    for replace in "" -o; do
        case_name="track_file_whole_or_nothing $name $replace"
        run "$vrellix" demo -t -tn "$name" $replace
        expect_exit "$number"
        expect_screen "${BANNER[@]}" "${REPORT[@]}"
        expect_failure_line "$(printf %03d "$number")"
        expect_no_temporary_files
    done
done
case_name=track_file_whole_or_nothing
made=$(ls -A "$dir" | grep -vxE 'colours.txt|rc|screen.diff|screen.txt|stdout.bin')
[[ $made == $'controls.rpl\ndemo.rpl\ndevice.rpl\nfolder.trk\nshort.rpl' ]] && pass ||
    fail "files were made: $made"
printf 'an older track' >"$dir/DEMO.trk"
run "$vrellix" demo -t -o
expect_exit 0
expect_screen_has "Track file successfully created!"
cmp -s "$dir/DEMO.trk" <(tail -c +27 "$demo" | head -c 1802) && pass || fail "DEMO.trk not replaced"
expect_no_temporary_files

# Every byte from the replay is drawn as its code page 437 glyph: CR, BEL, BS and LF neither end
# nor overwrite a line, and the track file is named with the same glyphs.
new_case control_bytes_as_glyphs
run "$vrellix" controls -t
expect_exit 0
expect_no_standard_output
expect_screen_has "Track name        : R♪•D"
expect_screen_has "Player\`s car      : Unknown car (◘◘♪◙)"
expect_screen_has "Track file successfully created!"
[[ $(wc -l <"$dir/screen.txt") == $((${#BANNER[@]} + ${#REPORT[@]} + 1)) ]] && pass ||
    fail "the report has $(wc -l <"$dir/screen.txt") lines"
[[ -f "$dir/R♪•D.trk" ]] && pass || fail "no R♪•D.trk: $(ls "$dir")"

# ".rpl" and ".trk" are appended when the last component of the name has no ".", whatever the
# directories before it hold; a drive's ":" ends a directory too.
new_case last_component
mkdir -p "$dir/comp.d" "$dir/sub"
cp "$demo" "$dir/comp.d/entry1.rpl"
windows_dir=$(WINEPREFIX=$prefix WINEDEBUG=-all winepath -w "$dir" 2>/dev/null)
run "$vrellix" 'comp.d\entry1' -t -tn 'comp.d\track'
expect_exit 0
expect_screen_has "Track name        : DEMO"
[[ -f $dir/comp.d/track.trk ]] && pass || fail "no comp.d/track.trk"
run "$vrellix" "$windows_dir\\comp.d\\entry1"
expect_exit 0
expect_screen_has "Track name        : DEMO"
run_dir=$dir/sub run "$vrellix" '..\demo' -t -tn '..\new'
expect_exit 0
expect_screen_has "Track file successfully created!"
[[ -f $dir/new.trk ]] && pass || fail "no new.trk"

new_case track_in_a_missing_folder
run "$vrellix" demo -t -tn 'nowhere\road.trk'
expect_exit 3
expect_screen "${BANNER[@]}" "${REPORT[@]}"
expect_failure_line 003
expect_no_temporary_files

echo "end-to-end: $passes passed, $failures failed"
((failures == 0))
