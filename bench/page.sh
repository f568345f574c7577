#!/usr/bin/env bash
# Speed of the results pages: writing the page of a plain listing of 10,000 replays (the model
# built and written by make_test_pages, as --html will write it after reading) next to
# `vrellix --json` over 10,000 replays of the project's own generator, best of 5 wall times,
# warm cache; then how long headless Chromium takes to open that page and the leaderboards page
# (bench/page_load.py). Measured and compared with the targets, never asserted: the exit code is
# 0 whatever the figures, 1 only when something could not be run.
#
#   bench/page.sh [BUILD_DIR]    (default build/test, configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake --preset test >/dev/null
fi
cmake --build "$build" --target vrellix make_batch_replays make_test_pages >/dev/null
tool=$(realpath "$build/vrellix")
pages=$(realpath "$build/make_test_pages")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=10000
"$build/make_batch_replays" "$work/replays" "$count"

best= # the least wall time of 5 runs of a command, in seconds
measure() {
    best=
    "$@" >/dev/null 2>&1 || true # warms the cache, and the program's own pages
    for _ in 1 2 3 4 5; do
        local start=$EPOCHREALTIME status=0
        "$@" >"$work/out" 2>"$work/err" || status=$?
        local end=$EPOCHREALTIME
        if ((status > 1)); then # 1 is a replay that was not read whole, still a full run
            echo "page: $* ended with $status:" >&2
            tail -n 5 "$work/err" >&2
            exit 1
        fi
        local seconds
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
        fi
    done
}

printf '%s replays, %s processors\n\n' "$count" "$(nproc)"
measure setsid -w "$tool" --json --jobs=1 "$work/replays"
json_one=$best
printf '%-52s %8s s\n' "vrellix --json --jobs=1 DIR" "$json_one"
measure setsid -w "$tool" --json "$work/replays"
json_all=$best
printf '%-52s %8s s\n' "vrellix --json DIR" "$json_all"
measure "$pages" "--listing-rows=$count" "$work/listing.html"
page=$best
printf '%-52s %8s s  (%s bytes)\n' "the page of $count rows: model and document" "$page" \
    "$(wc -c <"$work/listing.html")"
"$pages" "$work/fixtures"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "reading as --json does, then writing the page, over --json alone:"
echo "  one worker:     $(ratio "$(awk -v a="$json_one" -v b="$page" 'BEGIN { print a + b }')" "$json_one")x"
echo "  all processors: $(ratio "$(awk -v a="$json_all" -v b="$page" 'BEGIN { print a + b }')" "$json_all")x (target: about 2x)"
echo
if [[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import selenium' 2>/dev/null &&
    command -v chromium >/dev/null && command -v chromedriver >/dev/null; then
    /usr/bin/python3 bench/page_load.py "$work/listing.html" "$work/fixtures/leaderboards.html"
    echo "(target: the load event within 3 s)"
else
    echo "page: no load times: needs chromium, chromium-driver and python3-selenium" >&2
    exit 1
fi
