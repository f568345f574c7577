#!/usr/bin/env bash
# vrellix.exe: cross-built with mingw-w64 (warnings are errors), its unit and end-to-end tests
# run under wine, and its ZIP made and looked into. The wine prefix lives in the build tree; one
# wineserver serves the whole batch and is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/windows
mkdir -p "$build/wineprefix" # wineserver wants the folder to exist
export WINEPREFIX="$PWD/$build/wineprefix"

fail() {
    echo "windows: $*" >&2
    exit 1
}

stop_wineserver() {
    wineserver -k 2>/dev/null || true
}
trap stop_wineserver EXIT
wineserver -p </dev/null >/dev/null 2>&1
# Make the prefix (the first time) and start wine's own services before any test runs.
cmake/wine-run.sh "$WINEPREFIX" wineboot --init </dev/null >/dev/null 2>&1

cmake --workflow --preset windows

# Nothing to load but system DLLs.
dlls=$(x86_64-w64-mingw32-objdump -p "$build/vrellix.exe" | sed -n 's/^\s*DLL Name: //p' | sort)
[[ $dlls == $'KERNEL32.dll\nmsvcrt.dll' ]] || fail "vrellix.exe loads:"$'\n'"$dlls"

zips=("$build"/vrellix-*-windows.zip)
((${#zips[@]} == 1)) || fail "expected one ZIP in $build, found: ${zips[*]}"
contents=$(unzip -Z1 "${zips[0]}" | sort)
for file in vrellix.exe README.md; do
    grep -qxF "$file" <<<"$contents" || fail "${zips[0]} lacks $file:"$'\n'"$contents"
done
echo "windows: vrellix.exe built and tested under wine; ${zips[0]} holds it and the README"
