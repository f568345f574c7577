#!/usr/bin/env bash
# The tool built under ThreadSanitizer (the tsan preset): the whole test suite, then the listing
# mode run as users run it over a few thousand replays (.ci/thread-sanitizer-listing.py). Every
# process writes its reports into build/tsan/reports/; any report fails the step. The only
# suppressions are those of tools/tsan-suppressions.txt, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/tsan
reports=$PWD/$build/reports
cmake --preset tsan >/dev/null
cmake --build --preset tsan
rm -rf "$reports" && mkdir -p "$reports"
export TSAN_OPTIONS="log_path=$reports/report suppressions=$PWD/tools/tsan-suppressions.txt"

status=0
ctest --preset tsan -j "${VRELLIX_CI_TEST_JOBS:-$(nproc)}" || status=1
python3 .ci/thread-sanitizer-listing.py "$build" "$build/listing-work" || status=1

found=("$reports"/report.*)
if [[ -e ${found[0]} ]]; then
    for report in "${found[@]}"; do
        echo "== $report" >&2
        head -n 60 "$report" >&2
    done
    echo "thread sanitizer: ${#found[@]} processes reported (above, and in $reports)" >&2
    exit 1
fi
((status == 0)) || { echo "thread sanitizer: a test or a listing run failed (above)" >&2; exit 1; }
echo "thread sanitizer: no reports from the test suite or the listing's runs"
