#!/usr/bin/env bash
# Speed and memory of the listing next to the floor (bench/read_floor.c: open, read whole,
# SHA-256 of the file and of its track block, one line out, with N threads) on 10,000 and
# 100,000 replays made by the project's own builder (the 100,000 are ten hard-linked copies of
# the 10,000), given as one directory and as --files-from; and next to a user's Python script
# that writes the same records (bench/records.py). Warm cache. Each ratio is taken from rounds
# that run both sides one after the other, so that both see the same load: the best of each
# side's times, and the spread of the rounds' ratios. Peak memory from GNU time. Measured and
# compared with the targets, never asserted: the exit code is 0 whatever the figures, 1 only
# when something could not be run.
#
#   bench/batch.sh [BUILD_DIR]    (default build/test, configured and built as needed)
#   ROUNDS=N bench/batch.sh       (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake --preset test >/dev/null
fi
cmake --build "$build" --target vrellix make_batch_replays >/dev/null
tool=$(realpath "$build/vrellix")
[[ -x /usr/bin/time ]] || { echo "batch: needs GNU time (Debian: apt-get install time)" >&2; exit 1; }
processors=$(nproc)
rounds=${ROUNDS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -std=c11 -pthread -o "$work/read_floor" bench/read_floor.c -lcrypto
replays=$work/replays
"$build/make_batch_replays" "$replays/10k" 10000
for copy in 1 2 3 4 5 6 7 8 9 10; do
    cp -al "$replays/10k" "$work/100k-copy"
    mkdir -p "$replays/100k"
    mv "$work/100k-copy" "$replays/100k/$(printf '%02d' "$copy")"
done
find "$replays/10k" -type f | LC_ALL=C sort >"$work/10k.list"
find "$replays/100k" -type f | LC_ALL=C sort >"$work/100k.list"

# timed, least, greatest
source bench/timing.sh

# pair NAME FLOOR_COMMAND -- TOOL_COMMAND: rounds of both, one after the other; sets pair_floor,
# pair_tool (best seconds), pair_low and pair_high (the rounds' tool/floor ratios), pair_kib (the
# tool's least peak memory) and prints a row.
pair() {
    local name=$1 floor=() tool_words=() ratios=() floors=() tools=() kibs=()
    shift
    while [[ $1 != -- ]]; do floor+=("$1"); shift; done
    shift
    tool_words=("$@")
    "${floor[@]}" >/dev/null 2>&1 || true # warms the cache, and each program's own pages
    "${tool_words[@]}" >/dev/null 2>&1 || true
    for _ in $(seq "$rounds"); do
        timed "${floor[@]}"
        floors+=("$seconds")
        local floor_s=$seconds
        timed "${tool_words[@]}"
        tools+=("$seconds")
        kibs+=("$kib")
        ratios+=("$(awk -v t="$seconds" -v f="$floor_s" 'BEGIN { printf "%.2f", t / f }')")
    done
    pair_floor=$(least "${floors[@]}")
    pair_tool=$(least "${tools[@]}")
    pair_low=$(least "${ratios[@]}")
    pair_high=$(greatest "${ratios[@]}")
    pair_kib=$(least "${kibs[@]}")
    printf '%-40s %8s s %8s s   %5s-%-5s %8s KiB\n' "$name" "$pair_floor" "$pair_tool" \
        "$pair_low" "$pair_high" "$pair_kib"
}

target() { # description, awk condition over the variables given after it
    local text=$1 condition=$2
    shift 2
    if awk "$@" "BEGIN { exit !($condition) }"; then
        results+=("met:    $text")
    else
        results+=("missed: $text")
    fi
}
results=()

# Without a controlling terminal (setsid), so that a tool without it shows its usage text here.
if ! setsid -w "$tool" --json --jobs=1 "$(head -n 1 "$work/10k.list")" >"$work/probe" 2>&1 </dev/null ||
    [[ $(head -c 9 "$work/probe") != '{"file":"' ]]; then
    echo "batch: $tool has no listing mode: 'vrellix --json --jobs=1 FILE' gave:" >&2
    head -n 5 "$work/probe" >&2
    exit 1
fi

printf '%s processors; %s rounds of each pair, warm cache\n\n' "$processors" "$rounds"
printf '%-40s %10s %10s   %-11s %12s\n' "vrellix --json, N threads" "floor" "vrellix" "ratio" \
    "max RSS"
for count in 10k 100k; do
    for given in directory list; do
        if [[ $given == directory ]]; then
            operand=("$replays/$count")
        else
            operand=("--files-from=$work/$count.list")
        fi
        for threads in 1 "$processors"; do
            pair "$count, $given, N=$threads" \
                "$work/read_floor" "--threads=$threads" "--files-from=$work/$count.list" -- \
                "$tool" --json "--jobs=$threads" "${operand[@]}"
            if ((threads == 1)); then
                target "--jobs=1 within 1.5x of the one-thread floor ($count, $given): $pair_low-$pair_high" \
                    "h <= 1.5" -v h="$pair_high"
            else
                target "all processors within 1.5x of the floor at $threads threads ($count, $given): $pair_low-$pair_high" \
                    "h <= 1.5" -v h="$pair_high"
                target "max RSS under 16 MiB ($count, $given, input order): $pair_kib KiB" \
                    "k < 16384" -v k="$pair_kib"
            fi
            if [[ $count == 100k && $given == list && $threads != 1 ]]; then
                input100k_kib=$pair_kib
            fi
        done
    done
done

echo
echo "vrellix --json, 100,000 listed, by --jobs (best of $rounds):"
previous=
previous_jobs=
for jobs in 1 2 4 8 "$processors"; do
    ((jobs <= processors)) || continue
    times=()
    for _ in $(seq "$rounds"); do
        timed "$tool" --json "--jobs=$jobs" "--files-from=$work/100k.list"
        times+=("$seconds")
    done
    best=$(least "${times[@]}")
    printf '  --jobs=%-4s %8s s   (%s-%s)\n' "$jobs" "$best" "$best" "$(greatest "${times[@]}")"
    if [[ -n $previous ]]; then
        target "--jobs=$jobs no slower than --jobs=$previous_jobs: $best s against $previous s" \
            "b <= p * 1.05" -v b="$best" -v p="$previous"
    fi
    previous=$best
    previous_jobs=$jobs
done

echo
timed "$tool" --json --sort=time "--files-from=$work/100k.list"
time100k_kib=$kib
printf '%-40s %8s s %8s KiB\n' "vrellix --json --sort=time, 100,000" "$seconds" "$kib"
target "--sort=time at most 1 KiB more per replay: $((time100k_kib - input100k_kib)) KiB more for 100,000" \
    "t - i <= 100000" -v t="$time100k_kib" -v i="$input100k_kib"

# The leaderboard keeps every record's facts to the end, as --sort=time keeps its records.
pair "--json --jobs=1 / --leaderboard, 10k" "$tool" --json --jobs=1 "$replays/10k" -- \
    "$tool" --json --jobs=1 --leaderboard --driver=folder "$replays/10k"
target "--leaderboard --driver=folder --jobs=1 within 1.5x of --json --jobs=1 (10k): $pair_low-$pair_high" \
    "h <= 1.5" -v h="$pair_high"
boards10k_kib=$pair_kib
timed "$tool" --json --jobs=1 --sort=time "$replays/10k"
printf '%-40s %8s s %8s KiB\n' "vrellix --json --jobs=1 --sort=time, 10k" "$seconds" "$kib"
target "--leaderboard at most 1 KiB more per replay than --sort=time: $((boards10k_kib - kib)) KiB more for 10,000" \
    "b - t <= 10000" -v b="$boards10k_kib" -v t="$kib"

pair "python3 bench/records.py / --jobs=1, 10k" python3 bench/records.py "$replays/10k" -- \
    "$tool" --json --jobs=1 "$replays/10k"
cp "$work/out" "$work/tool.jsonl"
python3 bench/records.py "$replays/10k" >"$work/python.jsonl"
target "--jobs=1 at least 4x faster than Python: $(awk -v l="$pair_low" -v h="$pair_high" 'BEGIN { printf "%.1f-%.1fx", 1 / h, 1 / l }')" \
    "h <= 0.25" -v h="$pair_high"

echo
if cmp -s "$work/python.jsonl" "$work/tool.jsonl"; then
    echo "records: the tool's and the Python script's are the same, in the same order"
else
    echo "records: the tool's and the Python script's differ, for instance:"
    diff "$work/python.jsonl" "$work/tool.jsonl" | head -n 4 || true
fi
python3 tests/records/validate_records.py "$work/tool.jsonl" || true
echo
printf '%s\n' "${results[@]}"
