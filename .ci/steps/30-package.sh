#!/usr/bin/env bash
# The release as a user gets it: `cmake --install` into a scratch prefix, the .deb installed with
# dpkg, run from /usr/bin on a terminal, its manual page found, then removed again; and the
# README's picture of the report drawn anew, which must match the committed one.
set -euo pipefail
cd "$(dirname "$0")/../.."
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" # dpkg needs ldconfig and start-stop-daemon

fail() {
    echo "package: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
installed=no
cleanup() {
    if [[ $installed == yes ]]; then
        dpkg -r vrellix >/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

cmake --workflow --preset package
debs=(build/release/vrellix_*.deb)
((${#debs[@]} == 1)) || fail "expected one .deb in build/release, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "the package is not in section utils"
# Depends is what dpkg-shlibdeps finds the program needs: the C library when it is linked
# dynamically, nothing when it is static.
depends=$(dpkg-deb -f "$deb" Depends)
if grep -q '(NEEDED)' <<<"$(readelf -d build/release/vrellix)"; then
    [[ $depends == *libc6* ]] || fail "Depends of the dynamic program is \"$depends\", not computed"
else
    [[ -z $depends ]] || fail "the static program needs nothing, yet Depends is \"$depends\""
fi

# The install rules, into a scratch prefix: exactly these files.
cmake --install build/release --prefix "$scratch/prefix" >/dev/null
expected='bin/vrellix
share/bash-completion/completions/vrellix
share/doc/vrellix/README.md
share/doc/vrellix/replay-format.md
share/man/man1/vrellix.1'
actual=$(cd "$scratch/prefix" && find . -type f -printf '%P\n' | sort)
[[ $actual == "$expected" ]] || fail "cmake --install made:"$'\n'"$actual"$'\n'"instead of:"$'\n'"$expected"
[[ -x $scratch/prefix/bin/vrellix ]] || fail "bin/vrellix is not executable"

# The package, installed as a user would, and run on a pseudo-terminal: the tool draws on the
# terminal, not on standard output, so a run without one would show nothing.
dpkg -i "$deb" >/dev/null
installed=yes
[[ -x /usr/bin/vrellix ]] || fail "the package did not install /usr/bin/vrellix"
report=$(script -qec "/usr/bin/vrellix build/release/demo.rpl" /dev/null </dev/null | tr -d '\r')
for line in "Vrellix version $version" "Track name        : DEMO" \
            "Time              : 03:35.25 (finished)" "Opponent          : Helen Wheels"; do
    grep -qxF "$line" <<<"$report" || fail "the installed tool drew no line \"$line\":"$'\n'"$report"
done
grep -q $'\e\\[91m' <<<"$report" || fail "the installed tool drew no colours on the terminal"

page=$(man -w vrellix) || fail "man -w vrellix finds no manual page"
[[ $page == /usr/share/man/man1/vrellix.1* ]] || fail "man -w vrellix found $page"
grep -qF "\"vrellix $version\"" "$page" || fail "the manual page does not carry version $version"
bash -c 'source /usr/share/bash-completion/completions/vrellix && complete -p vrellix' >/dev/null ||
    fail "the bash completion does not register"

# The README's picture, from the installed tool in a tmux pane.
python3 tools/report-picture.py --tool /usr/bin/vrellix --replay build/release/demo.rpl \
    --output "$scratch/report.svg"
cmp -s "$scratch/report.svg" docs/report.svg ||
    fail "docs/report.svg no longer shows what the tool draws: run tools/report-picture.py"

dpkg -r vrellix >/dev/null
installed=no
[[ ! -e /usr/bin/vrellix ]] || fail "dpkg -r left /usr/bin/vrellix behind"
echo "package: $deb installs, runs, has its manual page and is removed again"
