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

# Nothing to load at start-up but system DLLs: ADVAPI32.dll, which libarchive's temporary-file
# helper calls (its writers' only), is loaded when first called, and the readers never call it.
dlls=$(x86_64-w64-mingw32-objdump -p "$build/vrellix.exe" | sed -n 's/^\s*DLL Name: //p' | sort)
[[ $dlls == $'KERNEL32.dll\nmsvcrt.dll' ]] || fail "vrellix.exe loads:"$'\n'"$dlls"
# The libraries built from Debian's sources are in it: the archive reader, PCRE2, the workbook
# writer (whose packager names xl/workbook.xml).
for text in 'missing closing parenthesis' 'xl/workbook.xml' 'Truncated 7-Zip file'; do
    grep -qaF "$text" "$build/vrellix.exe" || fail "vrellix.exe does not hold \"$text\""
done

zips=("$build"/vrellix-*-windows.zip)
((${#zips[@]} == 1)) || fail "expected one ZIP in $build, found: ${zips[*]}"
zip=${zips[0]}
contents=$(unzip -Z1 "$zip" | sort)
notices=$(cd "$build/third-party" && printf 'third-party/%s\n' *.txt)
expected=$(printf '%s\n' vrellix.exe README.md LICENSE CHANGELOG.md $notices \
    docs/{architecture.md,building.md,leaderboard.png,leaderboard.schema.json,leaderboards.md,listing.md,organisers-guide.md,record.schema.json,records.md,replay-format.md,report.svg,season.png,seasons.md,single-replay.md,speed.md,standings.schema.json,testing.md} | sort)
[[ $contents == "$expected" ]] || fail "$zip holds:"$'\n'"$contents"
[[ $(unzip -p "$zip" LICENSE) == "$(cat LICENSE)" ]] || fail "$zip does not hold LICENSE"
# A notice for every library the link used, the mingw-w64 runtime and winpthreads among them.
unzipped=$(mktemp -d)
unzip -q "$zip" 'third-party/*' -d "$unzipped"
tools/check-third-party-notices.sh "$build/vrellix.map" "$unzipped/third-party" ||
    fail "$zip lacks a notice"
for notice in mingw-w64 winpthreads gcc-runtime libarchive; do
    [[ -s $unzipped/third-party/$notice.txt ]] || fail "$zip has no notice of $notice"
done
rm -rf "$unzipped"

# The same commit built again, the program and its ZIP only, from a copy of the sources in
# another folder, a little later: the same bytes, its libraries built anew from the Debian
# sources the first build fetched (so without the network). The copy has no git history, so it
# is given the time of the last commit.
scratch=$(mktemp -d)
trap 'stop_wineserver; rm -rf "$scratch"' EXIT
elsewhere=$scratch/elsewhere/vrellix
mkdir -p "$elsewhere"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$elsewhere" -xf -
sleep 1
(
    cd "$elsewhere"
    export SOURCE_DATE_EPOCH=$(git -C "$OLDPWD" log -1 --format=%ct)
    cmake --preset windows -DVRELLIX_BUILD_TESTS=OFF \
        -DVRELLIX_DEBIAN_SOURCES="$OLDPWD/$build/debian-sources" >/dev/null
    cmake --build "$build" >/dev/null
    cd "$build" && cpack >/dev/null
)
for file in "$build/vrellix.exe" "$zip"; do
    cmp "$file" "$elsewhere/$file" || fail "a second build elsewhere makes another $file"
done
echo "windows: vrellix.exe built and tested under wine; $zip holds it, the README, its"
echo "windows: documents, the licence and its libraries' notices; both are the same bytes when"
echo "windows: built elsewhere"
