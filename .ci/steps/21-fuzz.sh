#!/usr/bin/env bash
# The fuzzing targets for a bounded time (VRELLIX_FUZZ_SECONDS, VRELLIX_FUZZ_LISTING_SECONDS and
# the others, 60 by default) on seed corpora written afresh by the replay builder; any finding
# fails the step and is kept in build/fuzz/findings/ for its regression test. The mutations
# follow a fixed random seed (VRELLIX_FUZZ_SEED, 0 for a new one each run; the listing's target
# runs under VRELLIX_FUZZ_LISTING_SEEDS in turn), so that a CI failure can be reproduced. The
# targets run side by side, one a processor (CI runs no other check beside this one), each until
# it has had its seconds of a processor as well as of the clock: on a machine that something
# else keeps busy a target still does about as much as it would alone.
set -euo pipefail
cmake --preset fuzz
cmake --build --preset fuzz
findings=build/fuzz/findings
rm -rf "$findings" && mkdir -p "$findings"

# A fresh, empty corpus folder for a target.
fresh_corpus() {
    rm -rf "$1" && mkdir -p "$1"
}

# Processor seconds that a shell's finished children have used, from what its times wrote into
# FILE: the second line. (Only that shell's own times knows them: times in a pipe or in $(...)
# would be another shell's.)
children_seconds() {
    awk 'NR == 2 { split($0, t, /[ms ]+/); printf "%.0f", t[1] * 60 + t[2] + t[3] * 60 + t[4] }' "$1"
}

# fuzz WHAT TARGET SECONDS LOG [libFuzzer options and corpus folders...]: runs the target with the
# fixed seed until it has had SECONDS of a processor and of the clock, each round going on from
# the corpus the last one grew (at most four times SECONDS by the clock); on a finding, the end
# of its log and which target found it. Prints what it did.
fuzz() {
    local what=$1 target=$2 seconds=$3 log=build/fuzz/$4
    shift 4
    local start=$EPOCHSECONDS round=0 used=0 seed=${VRELLIX_FUZZ_SEED:-1} before
    : >"$log"
    times >"$log.times" # what this shell's children used before, another target's among it
    before=$(children_seconds "$log.times")
    while true; do
        local left=$((seconds - used)) clock_left=$((seconds - (EPOCHSECONDS - start)))
        ((clock_left > left)) && left=$clock_left
        ((left > 0)) || break
        # Another seed each round, unless every round is to take a new one.
        if ! "build/fuzz/$target" -max_total_time="$left" \
            -seed=$((seed == 0 ? 0 : seed + round)) -print_final_stats=1 \
            -artifact_prefix="$findings/" "$@" >>"$log" 2>&1; then
            tail -n 60 "$log"
            echo "$what fuzzing target found a broken promise: see $findings/" >&2
            return 1
        fi
        times >"$log.times"
        used=$(($(children_seconds "$log.times") - before))
        round=$((round + 1))
        if ((EPOCHSECONDS - start >= 4 * seconds)); then
            echo "$target: stopped at four times its $seconds s by the clock"
            break
        fi
    done
    local runs
    runs=$(awk '/^stat::number_of_executed_units/ { sum += $2 } END { print sum + 0 }' "$log")
    echo "$target: $runs runs in $round rounds, $used s of a processor in $((EPOCHSECONDS - start)) s"
}

# The targets side by side, one a processor; each in a shell of its own, whose children's times
# are its own.
running=0
failed=0
at_once=$(nproc)
side_by_side() { # command...
    if ((running >= at_once)); then
        wait -n || failed=1
        running=$((running - 1))
    fi
    "$@" &
    running=$((running + 1))
}

# The single run, whole, on the in-memory machine.
corpus=build/fuzz/corpus
fresh_corpus "$corpus"
build/fuzz/make_fuzz_corpus "$corpus"

# The listing mode, whole, on one worker and on three, seeded with its own command lines (and
# the inputs it once found) and given the words of its --help as a dictionary. Its time is
# shared between runs of different seeds, each from the corpus the runs before it grew: one
# seed's mutations stay in one part of the inputs for a long time. A listing that ends its
# process with workers still at work leaves them the batch's engine, as the real process may:
# that leak is suppressed.
listing_corpus=build/fuzz/listing-corpus
fresh_corpus "$listing_corpus"
build/fuzz/make_listing_corpus "$listing_corpus" build/fuzz/listing.dict >/dev/null
read -r -a listing_seeds <<<"${VRELLIX_FUZZ_LISTING_SEEDS:-${VRELLIX_FUZZ_SEED:-1} 4242 777}"
listing_seconds=$((${VRELLIX_FUZZ_LISTING_SECONDS:-60} / ${#listing_seeds[@]}))
((listing_seconds > 0)) || listing_seconds=1
fuzz_listing() {
    local seed
    for seed in "${listing_seeds[@]}"; do
        VRELLIX_FUZZ_SEED=$seed \
            LSAN_OPTIONS="suppressions=$PWD/fuzz/listing_leaks.supp:print_suppressions=0" \
            fuzz "The listing's (seed $seed)" vrellix_fuzz_listing "$listing_seconds" \
            "fuzz-listing-$seed.log" -timeout=20 -dict=build/fuzz/listing.dict "$listing_corpus" ||
            return 1
    done
}

# The decoder alone, on any bytes, seeded with the same replays.
decode_corpus=build/fuzz/decode-corpus
fresh_corpus "$decode_corpus"

# The archive reader on any bytes, through libarchive's readers in memory, seeded with small
# archives of every format it takes.
archive_corpus=build/fuzz/archive-corpus
fresh_corpus "$archive_corpus"
build/fuzz/make_archive_corpus "$archive_corpus" >/dev/null

side_by_side fuzz "The" vrellix_fuzz "${VRELLIX_FUZZ_SECONDS:-60}" fuzz.log -timeout=10 "$corpus"
side_by_side fuzz_listing
side_by_side fuzz "The archive reader's" vrellix_fuzz_archive "${VRELLIX_FUZZ_ARCHIVE_SECONDS:-60}" \
    fuzz-archive.log -timeout=10 -rss_limit_mb=1024 "$archive_corpus"
side_by_side fuzz "The decoder's" vrellix_fuzz_decode "${VRELLIX_FUZZ_DECODE_SECONDS:-20}" \
    fuzz-decode.log "$decode_corpus" "$corpus"
while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
done
((failed == 0)) || { echo "fuzzing: a target found a broken promise (above)" >&2; exit 1; }
