#!/usr/bin/env bash
# The fuzzing targets for a bounded time (VRELLIX_FUZZ_SECONDS, VRELLIX_FUZZ_LISTING_SECONDS and
# the others, 60 by default) on seed corpora written afresh by the replay builder; any finding
# fails the step and is kept in build/fuzz/findings/ for its regression test. The mutations
# follow a fixed random seed (VRELLIX_FUZZ_SEED, 0 for a new one each run; the listing's target
# runs under VRELLIX_FUZZ_LISTING_SEEDS in turn), so that a CI failure can be reproduced.
set -euo pipefail
cmake --preset fuzz
cmake --build --preset fuzz
findings=build/fuzz/findings
rm -rf "$findings" && mkdir -p "$findings"

# A fresh, empty corpus folder for a target.
fresh_corpus() {
    rm -rf "$1" && mkdir -p "$1"
}

# fuzz WHAT TARGET SECONDS LOG [libFuzzer options and corpus folders...]: runs the target for
# that long with the fixed seed; on a finding, the end of its log and which target found it.
fuzz() {
    local what=$1 target=$2 seconds=$3 log=build/fuzz/$4
    shift 4
    if ! "build/fuzz/$target" -max_total_time="$seconds" -seed="${VRELLIX_FUZZ_SEED:-1}" \
        -print_final_stats=1 -artifact_prefix="$findings/" "$@" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "$what fuzzing target found a broken promise: see $findings/" >&2
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units)' "$log" || tail -n 5 "$log"
}

# The single run, whole, on the in-memory machine.
corpus=build/fuzz/corpus
fresh_corpus "$corpus"
build/fuzz/make_fuzz_corpus "$corpus"
fuzz "The" vrellix_fuzz "${VRELLIX_FUZZ_SECONDS:-60}" fuzz.log -timeout=10 "$corpus"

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
for seed in "${listing_seeds[@]}"; do
    VRELLIX_FUZZ_SEED=$seed \
        LSAN_OPTIONS="suppressions=$PWD/fuzz/listing_leaks.supp:print_suppressions=0" \
        fuzz "The listing's (seed $seed)" vrellix_fuzz_listing "$listing_seconds" \
        "fuzz-listing-$seed.log" -timeout=20 -dict=build/fuzz/listing.dict "$listing_corpus"
done

# The decoder alone, on any bytes, seeded with the same replays.
decode_corpus=build/fuzz/decode-corpus
fresh_corpus "$decode_corpus"
fuzz "The decoder's" vrellix_fuzz_decode "${VRELLIX_FUZZ_DECODE_SECONDS:-20}" fuzz-decode.log \
    "$decode_corpus" "$corpus"

# The archive reader on any bytes, through libarchive's readers in memory, seeded with small
# archives of every format it takes.
archive_corpus=build/fuzz/archive-corpus
fresh_corpus "$archive_corpus"
build/fuzz/make_archive_corpus "$archive_corpus" >/dev/null
fuzz "The archive reader's" vrellix_fuzz_archive "${VRELLIX_FUZZ_ARCHIVE_SECONDS:-60}" \
    fuzz-archive.log -timeout=10 -rss_limit_mb=1024 "$archive_corpus"
