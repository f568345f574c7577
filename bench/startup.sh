#!/usr/bin/env bash
# Start-up cost of the tool next to /bin/true: instructions executed (callgrind counts them
# exactly, whatever else the machine does) and system calls made (strace -f -c), for a report run
# and an extraction run of the demo replay. Every command runs with an empty environment, since
# the dynamic loader's work grows with it, and without a controlling terminal (setsid), so the
# tool draws on standard error, sent to /dev/null, wherever the script is started.
#
# Both builds of the tool are measured: the static program of the release build (the tarball's,
# the README's) and the dynamically linked one of the Debian package.
#
#   bench/startup.sh [STATIC_BUILD_DIR [DYNAMIC_PROGRAM]]
#       (default build/release, built first if needed, and build/package/deb/vrellix, made by
#       the package workflow first if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
dynamic=${2:-build/package/deb/vrellix}
if [[ ! -x "$build/vrellix" || ! -f "$build/demo.rpl" ]]; then
    cmake --workflow --preset release >/dev/null
fi
if [[ ! -x $dynamic ]]; then
    cmake --workflow --preset package >/dev/null
fi
static=$(realpath "$build/vrellix")
dynamic=$(realpath "$dynamic")
demo=$(realpath "$build/demo.rpl")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

instructions() {
    setsid -w env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
calls() { # the "calls" column of strace's total line: % time, seconds, usecs/call, calls
    awk '$NF == "total" { print $4 }' "$work/strace.txt"
}

measure() { # command...: its instructions and system calls
    rm -f "$work"/*.trk
    local count
    count=$(instructions "$@")
    rm -f "$work"/*.trk
    setsid -w env -i strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1 </dev/null || true
    printf '%s %s\n' "$count" "$(calls)"
}

read -r true_instr true_calls < <(measure /bin/true)

printf '%-32s %14s %8s %16s %14s\n' run instructions ratio "system calls" "vs /bin/true"
row() {
    printf '%-32s %14s %8s %16s %14s\n' "$1" "$2" \
        "$(awk -v a="$2" -v b="$true_instr" 'BEGIN { printf "%.2fx", a / b }')" "$3" "$(( $3 - true_calls ))"
}
row /bin/true "$true_instr" "$true_calls"
for linking in static dynamic; do
    tool=${!linking}
    read -r report_instr report_calls < <(measure "$tool" "$demo")
    read -r extract_instr extract_calls < <(measure "$tool" "$demo" -t)
    row "$linking: vrellix demo.rpl" "$report_instr" "$report_calls"
    row "$linking: vrellix demo.rpl -t" "$extract_instr" "$extract_calls"
done
echo
echo "targets (the static program): a report at most 0.6x the instructions of /bin/true and at"
echo "         most 25 system calls; an extraction at most 10 system calls more than a report."
