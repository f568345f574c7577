#!/usr/bin/env bash
# Time of `vrellix --xlsx` over 10,000 replays of the project's own generator next to the
# listing's --json over the same files, with one worker and with the default, and of the
# spreadsheet writer alone for 10,000 rows shaped like the records (make_test_workbook
# records=10000: its rows made as they are written, into an xlsx file). Warm cache, best of 5
# wall times, peak resident memory from GNU time, and what the workbook costs a replay above
# --json's. Measured, never asserted.
#
#   bench/workbook.sh [BUILD_DIR]    (default build/test, configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake --preset test >/dev/null
fi
cmake --build "$build" --target vrellix make_batch_replays make_test_workbook >/dev/null
[[ -x /usr/bin/time ]] || { echo "workbook: needs GNU time (Debian: apt-get install time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_batch_replays" "$work/replays" 10000

best() { # command...: "SECONDS KIB", the least of 5 runs each
    local seconds= kib=
    "$@" >/dev/null 2>&1 || true
    for _ in 1 2 3 4 5; do
        rm -f "$work/book.xlsx"
        local start=$EPOCHREALTIME
        /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
        local end=$EPOCHREALTIME
        local took
        took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
        if [[ -z $seconds ]] || awk -v a="$took" -v b="$seconds" 'BEGIN { exit !(a < b) }'; then
            seconds=$took
        fi
        local rss
        rss=$(tail -1 "$work/rss")
        if [[ -z $kib ]] || ((rss < kib)); then kib=$rss; fi
    done
    echo "$seconds $kib"
}

printf '%-44s %10s %10s\n' run seconds "max RSS"
row() { printf '%-44s %10s %8s MiB\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN { printf "%.1f", k / 1024 }')"; }
read -r json1_s json1_k < <(best "$build/vrellix" --json --jobs=1 "$work/replays")
row "vrellix --json --jobs=1 (10,000 replays)" "$json1_s" "$json1_k"
read -r json_s json_k < <(best "$build/vrellix" --json "$work/replays")
row "vrellix --json (10,000 replays)" "$json_s" "$json_k"
read -r xlsx1_s xlsx1_k < <(best "$build/vrellix" --xlsx="$work/book.xlsx" --jobs=1 "$work/replays")
row "vrellix --xlsx --jobs=1 (10,000 replays)" "$xlsx1_s" "$xlsx1_k"
read -r xlsx_s xlsx_k < <(best "$build/vrellix" --xlsx="$work/book.xlsx" "$work/replays")
row "vrellix --xlsx (10,000 replays)" "$xlsx_s" "$xlsx_k"
read -r boards1_s boards1_k < <(best "$build/vrellix" --leaderboard --driver=folder \
    --xlsx="$work/book.xlsx" --jobs=1 "$work/replays")
row "vrellix --xlsx --leaderboard --jobs=1" "$boards1_s" "$boards1_k"
read -r boards_s boards_k < <(best "$build/vrellix" --leaderboard --driver=folder \
    --xlsx="$work/book.xlsx" "$work/replays")
row "vrellix --xlsx --leaderboard" "$boards_s" "$boards_k"
read -r book_s book_k < <(best "$build/make_test_workbook" records=10000 "$work/book.xlsx")
row "the writer alone: 10,000 rows" "$book_s" "$book_k"
rm -f "$work/book.xlsx"
"$build/vrellix" --xlsx="$work/book.xlsx" "$work/replays" || true
echo "workbook: $(stat -c %s "$work/book.xlsx") bytes"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
echo "--xlsx over --json on the same files (target: within 2x):" \
    "$(ratio "$xlsx1_s" "$json1_s") with one worker, $(ratio "$xlsx_s" "$json_s") with all"
echo "--xlsx --leaderboard over --json (target: within 2x):" \
    "$(ratio "$boards1_s" "$json1_s") with one worker, $(ratio "$boards_s" "$json_s") with all"
echo "the writer alone: $(ratio "$book_s" "$json1_s") of --json --jobs=1's time," \
    "$(ratio "$book_s" "$json_s") of --json's"
# The memory the workbook costs above the records' own: what is kept of each replay for it.
per_replay() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f KiB", (a - b) / 10000 }'; }
echo "the workbook's peak memory above --json's, a replay (target: at most 0.5 KiB):" \
    "$(per_replay "$xlsx1_k" "$json1_k") with one worker, $(per_replay "$xlsx_k" "$json_k") with all"
