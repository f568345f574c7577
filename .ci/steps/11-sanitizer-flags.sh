#!/usr/bin/env bash
# A build configured the way fuzzing services and distributions configure one, with a sanitizer
# in the caller's CMAKE_CXX_FLAGS rather than through VRELLIX_SANITIZE: it must link the tool
# dynamically by itself (a static program with AddressSanitizer dies at start-up) and the tool
# must show the demo replay's report under it.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
    echo "sanitizer flags: $*" >&2
    exit 1
}

build=build/sanitizer-flags
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRELLIX_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" >/dev/null
cmake --build "$build" >/dev/null
readelf -d "$build/vrellix" | grep -q 'NEEDED.*libasan' ||
    fail "the tool is not linked against AddressSanitizer's shared runtime"

status=0
report=$(script -qec "$build/vrellix $build/demo.rpl" /dev/null </dev/null | tr -d '\r') || status=$?
((status == 0)) || fail "the tool ended with exit code $status:"$'\n'"$report"
for line in "Track name        : DEMO" "Opponent          : Helen Wheels"; do
    grep -qxF "$line" <<<"$report" || fail "the tool drew no line \"$line\":"$'\n'"$report"
done
echo "sanitizer flags: the tool is linked dynamically with AddressSanitizer and shows the report"
