#!/usr/bin/env bash
# A build configured the way fuzzing services and distributions configure one, with a sanitizer
# in the caller's flags rather than through VRELLIX_SANITIZE: in CMAKE_CXX_FLAGS, or in CXXFLAGS
# and LDFLAGS from the environment. It must link the tool dynamically by itself (a static program
# with AddressSanitizer dies at start-up), and the tool must show the demo replay's report.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
    echo "sanitizer flags: $*" >&2
    exit 1
}

check() { # name, then the configure command's environment and extra arguments
    local build=build/sanitizer-flags-$1
    shift
    rm -rf "$build"
    env "$@" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRELLIX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" >/dev/null
    grep -q 'NEEDED.*libasan' <<<"$(readelf -d "$build/vrellix")" ||
        fail "$build: the tool is not linked against AddressSanitizer's shared runtime"
    local status=0 report
    report=$(script -qec "$build/vrellix $build/demo.rpl" /dev/null </dev/null | tr -d '\r') || status=$?
    ((status == 0)) || fail "$build: the tool ended with exit code $status:"$'\n'"$report"
    for line in "Track name        : DEMO" "Opponent          : Helen Wheels"; do
        grep -qxF "$line" <<<"$report" || fail "$build: the tool drew no line \"$line\":"$'\n'"$report"
    done
}

check cache cmake -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer"
check environment CXXFLAGS="-fsanitize=address -fno-omit-frame-pointer" LDFLAGS=-fsanitize=address cmake
echo "sanitizer flags: the tool is linked dynamically with AddressSanitizer and shows the report"
