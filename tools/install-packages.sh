#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages of the lists in .ci/packages/ that are not installed
# yet: those of the lists named (build, test, ...), or of every list when none is named, as CI
# does. Installs nothing that is already there, and updates apt's package lists only when it has
# something to install. Uses sudo unless it runs as root.
#
#   tools/install-packages.sh build        what the release build needs
#   tools/install-packages.sh build test   ... and what the tests need
set -euo pipefail
lists_dir=$(cd "$(dirname "$0")/../.ci/packages" && pwd)

fail() {
    echo "install-packages: $*" >&2
    exit 1
}

lists=()
if (($# == 0)); then
    lists=("$lists_dir"/*.txt)
fi
for name in "$@"; do
    [[ -f $lists_dir/$name.txt ]] ||
        fail "no list \"$name\"; the lists are: $(cd "$lists_dir" && ls -- *.txt | sed 's/\.txt$//' | paste -sd ' ')"
    lists+=("$lists_dir/$name.txt")
done

# One package a line; a # begins a comment.
mapfile -t wanted < <(sed 's/#.*//' "${lists[@]}" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for package in "${wanted[@]}"; do
    [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == 'install ok installed' ]] ||
        missing+=("$package")
done
((${#missing[@]})) || exit 0
command -v apt-get >/dev/null || fail "needs apt-get to install: ${missing[*]}"

as_root=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || fail "needs root or sudo to install: ${missing[*]}"
    as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
