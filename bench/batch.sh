#!/usr/bin/env bash
# Speed and memory of the listing over 10,000 replays made by the project's own builder, next to
# a user's Python script that writes the same records (bench/records.py) and to the floor of
# merely reading every file (bench/read_floor.c). Warm cache; each figure is the best of 5 runs:
# wall time, and peak resident memory from GNU time. Measured and compared with the targets, never
# asserted: the exit code is 0 whatever the figures, 1 only when something could not be run.
#
#   bench/batch.sh [BUILD_DIR]    (default build/test, configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build/test}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake --preset test >/dev/null
fi
cmake --build "$build" --target vrellix make_batch_replays >/dev/null
tool=$(realpath "$build/vrellix")
[[ -x /usr/bin/time ]] || { echo "batch: needs GNU time (Debian: apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -std=c11 -o "$work/read_floor" bench/read_floor.c
replays=$work/replays
"$build/make_batch_replays" "$replays" 10000
find "$replays" -type f | LC_ALL=C sort >"$work/list"
for _ in $(seq 10); do cat "$work/list"; done >"$work/list100k"
count=$(wc -l <"$work/list")

runs=5
best_seconds=
best_kib=
measure() { # command...: sets best_seconds and best_kib (each the least of $runs runs)
    best_seconds=
    best_kib=
    "$@" >/dev/null 2>&1 || true # warms the cache, and the program's own pages
    for _ in $(seq "$runs"); do
        local start=$EPOCHREALTIME status=0
        /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>"$work/err" || status=$?
        local end=$EPOCHREALTIME
        if ((status > 1)); then # 1 is a replay that was not read whole, still a full run
            echo "batch: $* ended with $status:" >&2
            tail -n 5 "$work/err" >&2
            exit 1
        fi
        local seconds kib
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        kib=$(tail -n 1 "$work/rss")
        if [[ -z $best_seconds ]] || awk -v a="$seconds" -v b="$best_seconds" 'BEGIN { exit !(a < b) }'; then
            best_seconds=$seconds
        fi
        if [[ -z $best_kib ]] || ((kib < best_kib)); then
            best_kib=$kib
        fi
    done
}

row() { # name: the figures of the last measure
    printf '%-44s %10s s %10s KiB\n' "$1" "$best_seconds" "$best_kib"
}

printf '%s replays (%s), %s processors\n\n' "$count" "$("$work/read_floor" "--files-from=$work/list")" \
    "$(nproc)"
printf '%-44s %12s %14s\n' run "wall (best)" "max RSS (best)"
measure "$work/read_floor" "--files-from=$work/list"
floor_s=$best_seconds
row "floor: open, read, close (read_floor)"
measure python3 bench/records.py "$replays"
python_s=$best_seconds
cp "$work/out" "$work/python.jsonl"
row "python3 bench/records.py DIR"

# Everything above works without the listing; what follows needs it.
# Without a controlling terminal (setsid), so that a tool without it shows its usage text here.
if ! setsid -w "$tool" --json --jobs=1 "$replays/000/race-000001.rpl" >"$work/probe" 2>&1 </dev/null ||
    [[ $(head -c 9 "$work/probe") != '{"file":"' ]]; then
    echo >&2
    echo "batch: $tool has no listing mode: 'vrellix --json --jobs=1 FILE' gave:" >&2
    head -n 5 "$work/probe" >&2
    exit 1
fi

measure "$tool" --json --jobs=1 "$replays"
one_s=$best_seconds
cp "$work/out" "$work/tool.jsonl"
row "vrellix --json --jobs=1 DIR"
measure "$tool" --json "$replays"
all_s=$best_seconds
row "vrellix --json DIR"
measure "$tool" --json --sort=input "$replays"
input10k_kib=$best_kib
row "vrellix --json --sort=input DIR"
measure "$tool" --json --sort=input "--files-from=$work/list100k"
input100k_kib=$best_kib
row "vrellix --json --sort=input (100,000 listed)"
measure "$tool" --json --sort=time "--files-from=$work/list100k"
time100k_kib=$best_kib
row "vrellix --json --sort=time (100,000 listed)"

echo
if cmp -s <(LC_ALL=C sort "$work/python.jsonl") <(LC_ALL=C sort "$work/tool.jsonl"); then
    echo "records: the tool's and the Python script's are the same"
else
    echo "records: the tool's and the Python script's differ, for instance:"
    diff <(LC_ALL=C sort "$work/python.jsonl") <(LC_ALL=C sort "$work/tool.jsonl") | head -n 4 || true
fi
python3 tests/tools/validate_records.py "$work/tool.jsonl" || true

target() { # description, awk condition over the variables given after it
    local text=$1 condition=$2
    shift 2
    if awk "$@" "BEGIN { exit !($condition) }"; then
        echo "met:    $text"
    else
        echo "missed: $text"
    fi
}
wanted=$(awk -v n="$(nproc)" 'BEGIN { printf "%.1f", (n < 8 ? n : 8) / 2 }')
echo
target "--jobs=1 at least 4x faster than Python: $(awk -v p="$python_s" -v o="$one_s" 'BEGIN { printf "%.1fx", p / o }')" \
    "p / o >= 4" -v p="$python_s" -v o="$one_s"
target "--jobs=1 within 3x of the floor: $(awk -v f="$floor_s" -v o="$one_s" 'BEGIN { printf "%.1fx", o / f }')" \
    "o / f <= 3" -v f="$floor_s" -v o="$one_s"
target "all processors at least ${wanted}x faster than --jobs=1: $(awk -v a="$all_s" -v o="$one_s" 'BEGIN { printf "%.1fx", o / a }')" \
    "o / a >= w" -v a="$all_s" -v o="$one_s" -v w="$wanted"
target "max RSS under 16 MiB for 10,000 (--sort=input): $input10k_kib KiB" "k < 16384" -v k="$input10k_kib"
target "max RSS under 16 MiB for 100,000 (--sort=input): $input100k_kib KiB" "k < 16384" -v k="$input100k_kib"
target "--sort=time at most 1 KiB more per replay: $(( time100k_kib - input100k_kib )) KiB more for 100,000" \
    "t - i <= 100000" -v t="$time100k_kib" -v i="$input100k_kib"
