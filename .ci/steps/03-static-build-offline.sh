#!/usr/bin/env bash
# A static build without the network: its configure, which cannot fetch libxlsxwriter's Debian
# source, stops and names both ways out; given an unpacked source it builds the static program
# with the spreadsheet writer and fetches nothing. Without the network means in a network
# namespace of its own (unshare -n, as root).
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
    echo "static build offline: $*" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unshare -n true || fail "cannot make a network namespace (unshare -n needs root)"
configure=(cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRELLIX_BUILD_TESTS=OFF)

status=0
said=$(unshare -n "${configure[@]}" -B "$scratch/none" 2>&1) || status=$?
((status != 0)) || fail "a static configure without the network and without a source passes"
said=$(tr -s ' \n' ' ' <<<"$said") # CMake wraps its messages' lines
for way in "apt-get source libxlsxwriter=" "-DVRELLIX_XLSXWRITER_SOURCE=DIR" "the network"; do
    grep -qF -- "$way" <<<"$said" || fail "a configure that cannot fetch names no \"$way\":"$'\n'"$said"
done

# The source the README's test command fetched, or one fetched here.
sources=(build/test/debian-sources/libxlsxwriter_*/libxlsxwriter)
if [[ ! -f ${sources[-1]}/CMakeLists.txt ]]; then
    "${configure[@]}" -B "$scratch/online" >/dev/null
    sources=("$scratch"/online/debian-sources/libxlsxwriter_*/libxlsxwriter)
fi
source=$(realpath "${sources[-1]}")
unshare -n "${configure[@]}" -B "$scratch/given" -DVRELLIX_XLSXWRITER_SOURCE="$source" >/dev/null ||
    fail "a static configure without the network fails with -DVRELLIX_XLSXWRITER_SOURCE=$source"
unshare -n cmake --build "$scratch/given" --target vrellix >/dev/null
[[ ! -e $scratch/given/debian-sources ]] || fail "a build given a source fetched one all the same"
program=$scratch/given/vrellix
! grep -q '(NEEDED)' <<<"$(readelf -d "$program")" || fail "the program built offline is not static"
grep -q ' T workbook_new$' <<<"$(nm "$program")" || fail "the program built offline has no spreadsheet writer"
grep -q ' T pcre2_compile_8$' <<<"$(nm "$program")" || fail "the program built offline has no PCRE2"
echo "static build offline: stops naming the ways out, and builds the writer in from a given source"
