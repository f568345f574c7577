#!/usr/bin/env bash
# Speed and memory of a season (vrellix --season=FILE): 10 rounds of 10,000 replays each (ten
# hard-linked copies of the 10,000 that bench/make_batch_replays writes, a round a copy, each
# round's track the track of one of its replays), next to one leaderboard over the same 100,000
# files (vrellix --leaderboard --driver=top over the ten copies), which reads them in one batch
# as the season does. Warm cache; rounds that run both one after the other, so that both see
# the same load: the best of each side's times, the spread of the rounds' ratios, and the least
# peak memory of each (GNU time). Measured and compared with the targets, never asserted: the
# exit code is 0 whatever the figures, 1 only when something could not be run.
#
#   bench/season.sh [BUILD_DIR]    (default build/test, configured and built as needed)
#   ROUNDS=N bench/season.sh       (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake --preset test >/dev/null
fi
cmake --build "$build" --target vrellix make_batch_replays >/dev/null
tool=$(realpath "$build/vrellix")
[[ -x /usr/bin/time ]] || { echo "season: needs GNU time (Debian: apt-get install time)" >&2; exit 1; }
processors=$(nproc)
rounds=${ROUNDS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_batch_replays" "$work/10k" 10000 >/dev/null
season=$work/season.toml
{
    echo 'title = "Bench season"'
    for copy in 01 02 03 04 05 06 07 08 09 10; do
        cp -al "$work/10k" "$work/$copy"
        # Each round on another of the five tracks: the track of one of its replays.
        track=$(find "$work/$copy" -name '*.rpl' | LC_ALL=C sort | sed -n "$((10#$copy * 7))p")
        printf '\n[[round]]\nname = "Round %s"\ntrack = "%s"\nreplays = "%s"\n' \
            "$copy" "$track" "$copy"
    done
} >"$season"
copies=("$work"/0? "$work"/10)

# timed, least, greatest
source bench/timing.sh

# pair NAME BOARD_COMMAND -- SEASON_COMMAND: sets pair_board, pair_season (best seconds),
# pair_low and pair_high (the rounds' season/board ratios), board_kib and season_kib (least peak
# memory) and prints a row.
pair() {
    local name=$1 board=() ratios=() boards=() seasons=() board_kibs=() season_kibs=()
    shift
    while [[ $1 != -- ]]; do board+=("$1"); shift; done
    shift
    "${board[@]}" >/dev/null 2>&1 || true
    "$@" >/dev/null 2>&1 || true
    for _ in $(seq "$rounds"); do
        timed "${board[@]}"
        boards+=("$seconds")
        board_kibs+=("$kib")
        local board_s=$seconds
        timed "$@"
        seasons+=("$seconds")
        season_kibs+=("$kib")
        ratios+=("$(awk -v s="$seconds" -v b="$board_s" 'BEGIN { printf "%.2f", s / b }')")
    done
    pair_board=$(least "${boards[@]}")
    pair_season=$(least "${seasons[@]}")
    pair_low=$(least "${ratios[@]}")
    pair_high=$(greatest "${ratios[@]}")
    board_kib=$(least "${board_kibs[@]}")
    season_kib=$(least "${season_kibs[@]}")
    printf '%-34s %8s s %6s KiB %8s s %6s KiB   %5s-%-5s\n' "$name" "$pair_board" "$board_kib" \
        "$pair_season" "$season_kib" "$pair_low" "$pair_high"
}

results=()
target() { # description, awk condition over the variables given after it
    local text=$1 condition=$2
    shift 2
    if awk "$@" "BEGIN { exit !($condition) }"; then
        results+=("met:    $text")
    else
        results+=("missed: $text")
    fi
}

printf '%s processors; %s rounds of each pair, warm cache; 100,000 replays\n\n' "$processors" \
    "$rounds"
printf '%-34s %10s %10s %10s %10s   %s\n' "" "leaderboard" "max RSS" "season" "max RSS" "ratio"
for format in --json --table; do
    for threads in 1 "$processors"; do
        pair "$format, N=$threads" \
            "$tool" --leaderboard --driver=top "$format" "--jobs=$threads" "${copies[@]}" -- \
            "$tool" "--season=$season" "$format" "--jobs=$threads"
        target "$format, N=$threads: the season within 1.2x of the leaderboard's time" \
            "s / b <= 1.2" -v s="$pair_season" -v b="$pair_board"
        target "$format, N=$threads: its peak memory within 0.5 KiB a replay of the leaderboard's" \
            "(s - b) <= 0.5 * 100000" -v s="$season_kib" -v b="$board_kib"
    done
done
pair "--leaderboard --json, N=$processors" \
    "$tool" --leaderboard --driver=top --json "--jobs=$processors" "${copies[@]}" -- \
    "$tool" "--season=$season" --leaderboard --json "--jobs=$processors"
echo
printf '%s\n' "${results[@]}"
