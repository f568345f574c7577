#!/usr/bin/env bash
# The fuzzing targets for a bounded time (VRELLIX_FUZZ_SECONDS, VRELLIX_FUZZ_LISTING_SECONDS and
# the others, 60 by default) on seed corpora written afresh by the replay builder; any finding
# fails the step and is kept in build/fuzz/findings/ for its regression test. The mutations
# follow a fixed random seed (VRELLIX_FUZZ_SEED, 0 for a new one each run), so that a CI failure
# can be reproduced.
set -euo pipefail
cmake --preset fuzz
cmake --build --preset fuzz
corpus=build/fuzz/corpus
rm -rf "$corpus" build/fuzz/findings
mkdir -p "$corpus" build/fuzz/findings
build/fuzz/make_fuzz_corpus "$corpus"
if ! build/fuzz/vrellix_fuzz -max_total_time="${VRELLIX_FUZZ_SECONDS:-60}" -timeout=10 \
    -seed="${VRELLIX_FUZZ_SEED:-1}" \
    -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ "$corpus" \
    >build/fuzz/fuzz.log 2>&1; then
    tail -n 60 build/fuzz/fuzz.log
    echo "The fuzzing target found a broken promise: see build/fuzz/findings/" >&2
    exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' build/fuzz/fuzz.log || tail -n 5 build/fuzz/fuzz.log

# The listing mode, whole, on one worker and on three, seeded with its own command lines and
# given the words of its --help as a dictionary. A listing that ends its process with workers
# still at work leaves them the batch's engine, as the real process may: that leak is suppressed.
listing_corpus=build/fuzz/listing-corpus
rm -rf "$listing_corpus" && mkdir -p "$listing_corpus"
build/fuzz/make_listing_corpus "$listing_corpus" build/fuzz/listing.dict >/dev/null
if ! LSAN_OPTIONS="suppressions=$PWD/fuzz/listing_leaks.supp:print_suppressions=0" \
    build/fuzz/vrellix_fuzz_listing -max_total_time="${VRELLIX_FUZZ_LISTING_SECONDS:-60}" \
    -timeout=20 -seed="${VRELLIX_FUZZ_SEED:-1}" -dict=build/fuzz/listing.dict \
    -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ "$listing_corpus" \
    >build/fuzz/fuzz-listing.log 2>&1; then
    tail -n 60 build/fuzz/fuzz-listing.log
    echo "The listing's fuzzing target found a broken promise: see build/fuzz/findings/" >&2
    exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' build/fuzz/fuzz-listing.log ||
    tail -n 5 build/fuzz/fuzz-listing.log

# The decoder alone, on any bytes, seeded with the same replays.
decode_corpus=build/fuzz/decode-corpus
rm -rf "$decode_corpus" && mkdir -p "$decode_corpus"
if ! build/fuzz/vrellix_fuzz_decode -max_total_time="${VRELLIX_FUZZ_DECODE_SECONDS:-20}" \
    -seed="${VRELLIX_FUZZ_SEED:-1}" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/ "$decode_corpus" "$corpus" \
    >build/fuzz/fuzz-decode.log 2>&1; then
    tail -n 60 build/fuzz/fuzz-decode.log
    echo "The decoder's fuzzing target found a broken promise: see build/fuzz/findings/" >&2
    exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' build/fuzz/fuzz-decode.log ||
    tail -n 5 build/fuzz/fuzz-decode.log

# The archive reader on any bytes, through libarchive's readers in memory, seeded with small
# archives of every format it takes.
archive_corpus=build/fuzz/archive-corpus
rm -rf "$archive_corpus" && mkdir -p "$archive_corpus"
build/fuzz/make_archive_corpus "$archive_corpus" >/dev/null
if ! build/fuzz/vrellix_fuzz_archive -max_total_time="${VRELLIX_FUZZ_ARCHIVE_SECONDS:-60}" \
    -timeout=10 -rss_limit_mb=1024 -seed="${VRELLIX_FUZZ_SEED:-1}" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/ "$archive_corpus" \
    >build/fuzz/fuzz-archive.log 2>&1; then
    tail -n 60 build/fuzz/fuzz-archive.log
    echo "The archive reader's fuzzing target found a broken promise: see build/fuzz/findings/" >&2
    exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' build/fuzz/fuzz-archive.log ||
    tail -n 5 build/fuzz/fuzz-archive.log
