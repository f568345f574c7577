#!/usr/bin/env bash
# Speed of the results pages: `vrellix --html` over 10,000 replays of the project's own
# generator next to `vrellix --json` over the same files, with one worker and with the default,
# best of 5 wall times, warm cache, with the peak memory of each, as a plain listing and as a
# leaderboard (--leaderboard --driver=folder: a driver per folder of a hundred replays); then
# how long headless Chromium takes to open those pages and the leaderboards page of
# make_test_pages (bench/page_load.py), and the peak memory the page costs a replay above
# --json's. Measured and compared with the targets, never asserted: the exit code is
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

[[ -x /usr/bin/time ]] || { echo "page: needs GNU time (Debian: apt-get install time)" >&2; exit 1; }
best= # the least wall time of 5 runs of a command, in seconds, and the least peak memory in KiB
kib=
measure() {
    best=
    kib=
    "$@" >/dev/null 2>&1 || true # warms the cache, and the program's own pages
    for _ in 1 2 3 4 5; do
        local start=$EPOCHREALTIME status=0
        /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>"$work/err" || status=$?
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
        local rss
        rss=$(tail -n 1 "$work/rss")
        if [[ -z $kib ]] || ((rss < kib)); then kib=$rss; fi
    done
}

row() { printf '%-40s %8s s %8s MiB\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN { printf "%.1f", k / 1024 }')"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%s replays, %s processors\n\n' "$count" "$(nproc)"
printf '%-40s %10s %12s\n' run seconds "max RSS"
measure setsid -w "$tool" --json --jobs=1 "$work/replays"
json_one=$best json_one_kib=$kib
row "vrellix --json --jobs=1 DIR" "$json_one" "$kib"
measure setsid -w "$tool" --html --jobs=1 "$work/replays"
html_one=$best html_one_kib=$kib
row "vrellix --html --jobs=1 DIR" "$html_one" "$kib"
measure setsid -w "$tool" --json "$work/replays"
json_all=$best json_all_kib=$kib
row "vrellix --json DIR" "$json_all" "$kib"
measure setsid -w "$tool" --html "$work/replays"
html_all=$best html_all_kib=$kib
row "vrellix --html DIR" "$html_all" "$kib"
cp "$work/out" "$work/listing.html"
echo "the page: $(wc -c <"$work/listing.html") bytes"
boards=(--leaderboard --driver=folder)
measure setsid -w "$tool" --json "${boards[@]}" --jobs=1 "$work/replays"
boards_json_one=$best boards_json_one_kib=$kib
row "vrellix --json --leaderboard --jobs=1" "$boards_json_one" "$kib"
measure setsid -w "$tool" --html "${boards[@]}" --jobs=1 "$work/replays"
boards_html_one=$best boards_html_one_kib=$kib
row "vrellix --html --leaderboard --jobs=1" "$boards_html_one" "$kib"
measure setsid -w "$tool" --json "${boards[@]}" "$work/replays"
boards_json_all=$best boards_json_all_kib=$kib
row "vrellix --json --leaderboard" "$boards_json_all" "$kib"
measure setsid -w "$tool" --html "${boards[@]}" "$work/replays"
boards_html_all=$best boards_html_all_kib=$kib
row "vrellix --html --leaderboard" "$boards_html_all" "$kib"
cp "$work/out" "$work/boards.html"
echo "the leaderboard page: $(wc -c <"$work/boards.html") bytes"
# Without --driver every finished replay is an entry of its own: the largest boards.
measure setsid -w "$tool" --html --leaderboard "$work/replays"
boards_every_all=$best
row "vrellix --html --leaderboard, no driver" "$boards_every_all" "$kib"
cp "$work/out" "$work/every-entry.html"
echo "the leaderboard page of every replay: $(wc -c <"$work/every-entry.html") bytes"
"$pages" "$work/fixtures"

echo
echo "--html over --json on the same files (target: within 2x):"
echo "  one worker:     $(ratio "$html_one" "$json_one")x"
echo "  all processors: $(ratio "$html_all" "$json_all")x"
echo "--html --leaderboard over --json on the same files (target: within 2x):"
echo "  one worker:     $(ratio "$boards_html_one" "$json_one")x"
echo "  all processors: $(ratio "$boards_html_all" "$json_all")x"
echo "  all processors, no driver: $(ratio "$boards_every_all" "$json_all")x"
# The memory the page costs above the records' own: what is kept of each replay for it.
per_replay() { awk -v a="$1" -v b="$2" -v n="$count" 'BEGIN { printf "%.2f KiB", (a - b) / n }'; }
echo "the page's peak memory above --json's, a replay (target: at most 0.5 KiB):"
echo "  one worker:     $(per_replay "$html_one_kib" "$json_one_kib")"
echo "  all processors: $(per_replay "$html_all_kib" "$json_all_kib")"
echo "  --leaderboard over --json --leaderboard: $(per_replay "$boards_html_one_kib" \
    "$boards_json_one_kib") with one worker, $(per_replay "$boards_html_all_kib" \
    "$boards_json_all_kib") with all"
echo
if [[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import selenium' 2>/dev/null &&
    command -v chromium >/dev/null && command -v chromedriver >/dev/null; then
    /usr/bin/python3 bench/page_load.py "$work/listing.html" "$work/boards.html" "$work/every-entry.html" \
        "$work/fixtures/leaderboards.html"
    echo "(target: the load event within 3 s)"
else
    echo "page: no load times: needs chromium, chromium-driver and python3-selenium" >&2
    exit 1
fi
