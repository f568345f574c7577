#!/usr/bin/env bash
# vrellix.exe: cross-built with mingw-w64 (warnings are errors), its unit and end-to-end tests
# run under wine, and its ZIP made and looked into. The wine prefix lives in the build tree; one
# wineserver serves the whole batch and is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

# wine names the files of the tests, some beyond ASCII, in the locale's character set: UTF-8,
# whatever locale (or none) the machine runs CI in.
export LC_ALL=C.UTF-8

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

# The windows workflow step by step, so that ctest runs as many tests at once as there are
# processors (VRELLIX_CI_TEST_JOBS).
cmake --preset windows
cmake --build --preset windows
ctest --preset windows -j "${VRELLIX_CI_TEST_JOBS:-$(nproc)}"
cpack --preset windows

# Nothing to load but system DLLs.
dlls=$(x86_64-w64-mingw32-objdump -p "$build/vrellix.exe" | sed -n 's/^\s*DLL Name: //p' | sort)
[[ $dlls == $'KERNEL32.dll\nmsvcrt.dll' ]] || fail "vrellix.exe loads:"$'\n'"$dlls"

zips=("$build"/vrellix-*-windows.zip)
((${#zips[@]} == 1)) || fail "expected one ZIP in $build, found: ${zips[*]}"
zip=${zips[0]}
contents=$(unzip -Z1 "$zip" | sort)
expected=$(printf '%s\n' vrellix.exe README.md LICENSE CHANGELOG.md \
    docs/{architecture.md,leaderboard.png,leaderboard.schema.json,leaderboards.md,record.schema.json,records.md,replay-format.md,report.svg} | sort)
[[ $contents == "$expected" ]] || fail "$zip holds:"$'\n'"$contents"
[[ $(unzip -p "$zip" LICENSE) == "$(cat LICENSE)" ]] || fail "$zip does not hold LICENSE"

# The same commit built again, the program and its ZIP only, from a copy of the sources in
# another folder, a little later: the same bytes. The copy has no git history, so it is given
# the time of the last commit.
scratch=$(mktemp -d)
trap 'stop_wineserver; rm -rf "$scratch"' EXIT
elsewhere=$scratch/elsewhere/vrellix
mkdir -p "$elsewhere"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$elsewhere" -xf -
sleep 1
(
    cd "$elsewhere"
    export SOURCE_DATE_EPOCH=$(git -C "$OLDPWD" log -1 --format=%ct)
    cmake --preset windows -DVRELLIX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target vrellix >/dev/null
    cd "$build" && cpack >/dev/null
)
for file in "$build/vrellix.exe" "$zip"; do
    cmp "$file" "$elsewhere/$file" || fail "a second build elsewhere makes another $file"
done
echo "windows: vrellix.exe built and tested under wine; $zip holds it, the README, its"
echo "windows: documents and the licence; both are the same bytes when built elsewhere"
