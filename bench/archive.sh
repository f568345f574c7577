#!/usr/bin/env bash
# Time and memory of reading archives through the archive reader (tests/support/archive_probe,
# linked as the tool is): zip and tar.gz bombs of one member of 1 GiB of zeros, a tar.zst of a
# million members, a zip of 300,000 and a 7z of 50,000; a hostile sender's archives: 7z archives
# of a few hundred bytes whose headers declare 16 million folders and 8 million empty files, a
# tar.bz2 of 40 GiB of zeros and a tar.xz and a tar.gz of 4 GiB before a replay, a zip whose 4 GiB
# member has its sizes in a data descriptor alone; then the same archives through the tool's
# listing (vrellix --json, its records to /dev/null), and four copies of the 7z of 16 million
# folders on four workers. Warm cache; each figure is the best of 3 runs: wall time from GNU
# time, peak resident memory as the probe reports it (the tool's from GNU time). Measured, never
# asserted: the exit code is 0 whatever the figures, 1 only when something could not be run.
#
#   bench/archive.sh [BUILD_DIR]    (default build/test, configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake --preset test >/dev/null
fi
cmake --build "$build" --target archive_probe make_bench_archives vrellix >/dev/null
[[ -x /usr/bin/time ]] || { echo "archive: needs GNU time (Debian: apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/make_bench_archives" "$work"
archives=(bomb.zip bomb.tar.gz million.tar.zst many.zip many.7z folders.7z files.7z huge.tar.bz2
    huge.tar.xz huge.tar.gz descriptor.zip)

printf '%-18s %12s %10s %12s  %s\n' archive "file size" "wall time" "peak memory" records
for archive in "${archives[@]}"; do
    best=
    for _ in 1 2 3; do
        seconds=$( { /usr/bin/time -f '%e' "$build/tests/archive_probe" "$work/$archive" >"$work/out"; } 2>&1)
        if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
        fi
    done
    peak=$(sed -n 's/^peak \(.*\)$/\1/p' "$work/out")
    records=$(grep -v '^peak' "$work/out" | paste -sd ' ')
    printf '%-18s %12s %9ss %12s  %s\n' "$archive" "$(du -h "$work/$archive" | cut -f1)" "$best" "$peak" "$records"
done

echo
printf '%-18s %10s %12s  %s\n' "vrellix --json" "wall time" "peak memory" records
for archive in "${archives[@]}"; do
    best=
    for _ in 1 2 3; do
        { /usr/bin/time -q -f '%e %M' -o "$work/time" "$build/vrellix" --json "$work/$archive" |
            wc -l >"$work/count"; } 2>/dev/null || true
        read -r seconds kib <"$work/time"
        if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
            peak=$kib
        fi
    done
    printf '%-18s %9ss %9s KiB  %s\n' "$archive" "$best" "$peak" "$(cat "$work/count")"
done

copies=()
for copy in 1 2 3 4; do
    cp "$work/folders.7z" "$work/copy$copy.7z"
    copies+=("$work/copy$copy.7z")
done
best=
for _ in 1 2 3; do
    { /usr/bin/time -q -f '%e %M' -o "$work/time" "$build/vrellix" --json --jobs=4 "${copies[@]}" |
        wc -l >"$work/count"; } 2>/dev/null || true
    read -r seconds kib <"$work/time"
    if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$seconds
        peak=$kib
    fi
done
printf '%-18s %9ss %9s KiB  %s\n' "4 x folders.7z -j4" "$best" "$peak" "$(cat "$work/count")"
