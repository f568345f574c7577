#!/usr/bin/env bash
# Start-up cost of the tool next to /bin/true: instructions executed (callgrind counts them
# exactly, whatever else the machine does) and system calls made (strace -f -c), for a report run
# and an extraction run of the demo replay. Every command runs with an empty environment, since
# the dynamic loader's work grows with it, and without a controlling terminal (setsid), so the
# tool draws on standard error, sent to /dev/null, wherever the script is started.
#
#   bench/startup.sh [BUILD_DIR]     (default build/release, built first if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [[ ! -x "$build/vrellix" || ! -f "$build/demo.rpl" ]]; then
    cmake --workflow --preset release >/dev/null
fi
tool=$(realpath "$build/vrellix")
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
read -r report_instr report_calls < <(measure "$tool" "$demo")
read -r extract_instr extract_calls < <(measure "$tool" "$demo" -t)

printf '%-28s %14s %8s %16s %14s\n' run instructions ratio "system calls" "vs /bin/true"
row() {
    printf '%-28s %14s %8s %16s %14s\n' "$1" "$2" \
        "$(awk -v a="$2" -v b="$true_instr" 'BEGIN { printf "%.2fx", a / b }')" "$3" "$(( $3 - true_calls ))"
}
row /bin/true "$true_instr" "$true_calls"
row "vrellix demo.rpl" "$report_instr" "$report_calls"
row "vrellix demo.rpl -t" "$extract_instr" "$extract_calls"
echo
echo "targets: a report within 1.25x the instructions of /bin/true and at most 15 system calls more;"
echo "         an extraction at most 8 system calls more than a report ($(( extract_calls - report_calls )) here)."
