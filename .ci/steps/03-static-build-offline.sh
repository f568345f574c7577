#!/usr/bin/env bash
# A static build without the network: its configure, which cannot fetch the Debian sources of
# libarchive and libxlsxwriter, stops and names the ways out; given the unpacked sources of an
# earlier build it builds the static program with the archive reader and the spreadsheet writer
# and fetches nothing. Without the network means in a network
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
for way in "apt-get source libarchive=" "-DVRELLIX_LIBARCHIVE_SOURCE=DIR" \
    "-DVRELLIX_DEBIAN_SOURCES=OTHER_BUILD/debian-sources" "the network"; do
    grep -qF -- "$way" <<<"$said" || fail "a configure that cannot fetch names no \"$way\":"$'\n'"$said"
done

# The sources the README's test command fetched, or those fetched here.
sources=build/test/debian-sources
if [[ ! -f $(echo "$sources"/libxlsxwriter_*/unpacked.stamp) || ! -f $(echo "$sources"/libarchive_*/unpacked.stamp) ]]; then
    "${configure[@]}" -B "$scratch/online" >/dev/null
    sources=$scratch/online/debian-sources
fi
sources=$(realpath "$sources")
unshare -n "${configure[@]}" -B "$scratch/given" -DVRELLIX_DEBIAN_SOURCES="$sources" >/dev/null ||
    fail "a static configure without the network fails with -DVRELLIX_DEBIAN_SOURCES=$sources"
unshare -n cmake --build "$scratch/given" --target vrellix >/dev/null
[[ ! -e $scratch/given/debian-sources ]] || fail "a build given the sources fetched one all the same"
program=$scratch/given/vrellix
! grep -q '(NEEDED)' <<<"$(readelf -d "$program")" || fail "the program built offline is not static"
grep -q ' T workbook_new$' <<<"$(nm "$program")" || fail "the program built offline has no spreadsheet writer"
grep -q ' T pcre2_compile_8$' <<<"$(nm "$program")" || fail "the program built offline has no PCRE2"
grep -q ' T archive_read_new$' <<<"$(nm "$program")" || fail "the program built offline has no libarchive"
echo "static build offline: stops naming the ways out, and builds libarchive and the writer in from given sources"
