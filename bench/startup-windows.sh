#!/usr/bin/env bash
# Start-up cost of vrellix.exe under wine: what its image asks of every start (the DLLs it loads,
# the functions in its constructors' list that run before main) and the median wall time of a
# report run of the demo replay and of a run that fails at once (a replay that is not there), over
# RUNS runs in a warm wineserver. Wine's own start-up is most of the time; compare two programs
# in one run of this script, on the same machine.
#
#   bench/startup-windows.sh [EXE...]   (default build/windows/vrellix.exe, built first if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
programs=("$@")
if ((${#programs[@]} == 0)); then
    [[ -x $build/vrellix.exe ]] || cmake --workflow --preset windows >/dev/null
    programs=("$build/vrellix.exe")
fi
[[ -f $build/demo.rpl ]] || cmake --build "$build" --target demo_replay >/dev/null
runs=${RUNS:-40}
export WINEPREFIX=${WINEPREFIX:-$PWD/$build/wineprefix} WINEDEBUG=-all LC_ALL=C.UTF-8
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1 # the prefix made and its services up

median_ms() { # command...: the median wall time of runs runs, in milliseconds
    local times=()
    for ((i = 0; i < runs; i++)); do
        local start end
        start=$(date +%s%N)
        "$@" </dev/null >/dev/null 2>&1 || true
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

printf '%-34s %-28s %12s %12s %12s\n' program "DLLs at start-up" constructors "report ms" "missing ms"
for program in "${programs[@]}"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | sort | paste -sd, -)
    # The constructors' list runs from __CTOR_LIST__ (a -1) to the 0 before __DTOR_LIST__.
    symbols=$(x86_64-w64-mingw32-nm "$program" 2>/dev/null || true)
    begin=$(awk '$3 == "__CTOR_LIST__" { print $1 }' <<<"$symbols")
    end=$(awk '$3 == "__DTOR_LIST__" { print $1 }' <<<"$symbols")
    ctors=stripped
    [[ -n $begin && -n $end ]] && ctors=$(((0x$end - 0x$begin) / 8 - 2))
    report=$(median_ms wine "$program" "$(realpath "$build/demo.rpl")")
    missing=$(median_ms wine "$program" no-such-replay)
    printf '%-34s %-28s %12s %12s %12s\n' "$(basename "$(dirname "$program")")/$(basename "$program")" \
        "$dlls" "${ctors:-0}" "$report" "$missing"
done
