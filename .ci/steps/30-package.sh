#!/usr/bin/env bash
# The release as a user gets it: the packages of `cmake --workflow --preset package` looked into
# (the .deb passes lintian, is linked dynamically with the Depends dpkg-shlibdeps computes, holds
# Debian's copyright file and changelog; the tarball is the static program with its licence and
# the notices of the libraries it holds), made
# a second time from a copy of the sources elsewhere and compared byte for byte; `cmake --install`
# into a scratch prefix; the .deb installed with dpkg, run from /usr/bin on a terminal, its manual
# page shown, then removed again; and the README's picture drawn anew, which must match the
# committed one.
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
build=build/package
debs=("$build"/vrellix_*.deb)
((${#debs[@]} == 1)) || fail "expected one .deb in $build, found: ${debs[*]}"
deb=${debs[0]}
tarballs=("$build"/vrellix-*-Linux.tar.gz)
((${#tarballs[@]} == 1)) || fail "expected one tarball in $build, found: ${tarballs[*]}"
tarball=${tarballs[0]}
version=$(dpkg-deb -f "$deb" Version)

# lintian, on everything it reports by default: any error or warning fails (there are no
# overrides).
lintian --fail-on error,warning "$deb" || fail "lintian finds fault with $deb"
[[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "the package is not in section utils"
[[ $(dpkg-deb -f "$deb" Priority) == optional ]] || fail "the package's priority is not optional"
[[ $(dpkg-deb -f "$deb" Maintainer) != *example.org* ]] || fail "the maintainer is a placeholder"

dpkg-deb -x "$deb" "$scratch/deb"
program=$scratch/deb/usr/bin/vrellix
docs=$scratch/deb/usr/share/doc/vrellix
# Debian's documents: the licence as a machine-readable copyright file, the changelog of this
# version, and the manual page, both compressed without a name or time stamp.
[[ $(head -n1 "$docs/copyright") == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] ||
    fail "usr/share/doc/vrellix/copyright is not in the machine-readable format"
grep -qF 'Permission is hereby granted' "$docs/copyright" || fail "the copyright file lacks the licence"
changelog_version=$(zcat "$docs/changelog.gz" | dpkg-parsechangelog -l- -S Version) ||
    fail "usr/share/doc/vrellix/changelog.gz is not a Debian changelog"
[[ $changelog_version == "$version" ]] ||
    fail "the changelog's newest entry is $changelog_version, the package is $version"
for compressed in "$docs/changelog.gz" "$scratch/deb/usr/share/man/man1/vrellix.1.gz"; do
    [[ $(gzip -cd "$compressed" | gzip -9n | cmp - "$compressed" && echo same) == same ]] ||
        fail "${compressed#"$scratch/deb"} is not compressed with gzip -9n"
done

# The .deb's program is linked dynamically, built with Debian's hardening flags, and its
# Depends is what dpkg-shlibdeps computes from it: the package of each library it needs.
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[[ -n $needed ]] || fail "the .deb's program is not linked dynamically"
# (Each listing is taken whole first: grep -q would stop reading early, and under pipefail the
# lister's SIGPIPE would fail the check.)
grep -q 'BIND_NOW' <<<"$(readelf -d "$program")" || fail "the .deb's program is not linked with -z now"
grep -q 'GNU_RELRO' <<<"$(readelf -lW "$program")" || fail "the .deb's program is not linked with -z relro"
grep -q '__stack_chk_fail' <<<"$(nm -D "$program")" || fail "the .deb's program has no stack protector"
depends=$(dpkg-deb -f "$deb" Depends)
mkdir -p "$scratch/shlibdeps/debian"
printf 'Source: vrellix\n\nPackage: vrellix\nArchitecture: any\n' >"$scratch/shlibdeps/debian/control"
computed=$(cd "$scratch/shlibdeps" && dpkg-shlibdeps -O "$program" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
# libarchive and liblzma are loaded when the program first reads an archive, and utf8proc when it
# first folds a driver's name, so dpkg-shlibdeps cannot see them: they are named before the
# computed ones (cmake/Packaging.cmake).
loaded='libarchive13 (>= 3.6.2), liblzma5 (>= 5.4.1), libutf8proc2 (>= 2.8.0)'
[[ $depends == "$loaded, $computed" ]] ||
    fail "Depends is \"$depends\", dpkg-shlibdeps computes \"$computed\" (and \"$loaded\" is loaded)"
for library in $needed; do
    path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64/ && !found { print $NF; found = 1 }')
    # The library as the loader finds it, or the file it links to (dpkg knows the names it
    # installed, not those that /usr merged into /).
    owner=$({ dpkg -S "$path" || dpkg -S "$(realpath "$path")"; } 2>/dev/null | head -n1 | cut -d: -f1) || true
    [[ -n $owner && $depends == *"$owner"* ]] || fail "the program needs $library ($owner), Depends is \"$depends\""
done

# The tarball: the static program, stripped, with the licence and the documents.
tar -xzf "$tarball" -C "$scratch"
top=$scratch/$(basename "$tarball" .tar.gz)
! grep -q '(NEEDED)' <<<"$(readelf -d "$top/bin/vrellix")" || fail "the tarball's program is not static"
! grep -q 'INTERP' <<<"$(readelf -lW "$top/bin/vrellix")" || fail "the tarball's program wants a loader"
[[ $(file "$top/bin/vrellix") == *', stripped'* ]] || fail "the tarball's program is not stripped"
cmp -s "$top/share/doc/vrellix/LICENSE" LICENSE || fail "the tarball does not hold LICENSE"
# A notice for every library whose archive the static program's link used (glibc's, libarchive's
# built without nettle among them), and none of nettle, which it no longer holds.
tools/check-third-party-notices.sh "$build/vrellix.map" "$top/share/doc/vrellix/third-party" ||
    fail "the tarball lacks a notice"
for notice in glibc gcc-runtime libarchive libxlsxwriter openssl; do
    [[ -s $top/share/doc/vrellix/third-party/$notice.txt ]] || fail "the tarball has no notice of $notice"
done
! grep -q 'nettle' <<<"$(nm "$build/vrellix" 2>/dev/null)" || fail "the static program holds nettle"

# Both programs hold the spreadsheet writer: the .deb's loads libxlsxwriter, the tarball's has its
# archive linked in (whose packager, alone in the program, names the member xl/workbook.xml).
grep -q '^libxlsxwriter\.so' <<<"$needed" || fail "the .deb's program does not load libxlsxwriter"
grep -qaF 'xl/workbook.xml' "$top/bin/vrellix" || fail "the tarball's program has no spreadsheet writer"
# And both match --driver's patterns with PCRE2: the .deb's loads libpcre2-8 (so Depends names
# libpcre2-8-0), the tarball's has its archive linked in (with PCRE2's own error texts).
grep -q '^libpcre2-8\.so' <<<"$needed" || fail "the .deb's program does not load libpcre2-8"
[[ $(dpkg-deb -f "$deb" Depends) == *libpcre2-8-0* ]] || fail "Depends does not name libpcre2-8-0"
grep -qaF 'missing closing parenthesis' "$top/bin/vrellix" || fail "the tarball's program has no PCRE2"

# The same commit built again from a copy of the sources in another folder, a little later,
# gives the same bytes. The copy has no git history, so it is given the time of the last commit.
elsewhere=$scratch/elsewhere/vrellix
mkdir -p "$elsewhere"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$elsewhere" -xf -
sleep 1
(cd "$elsewhere" && SOURCE_DATE_EPOCH=$(git -C "$OLDPWD" log -1 --format=%ct) \
    cmake --workflow --preset package >/dev/null)
for package in "$deb" "$tarball"; do
    cmp "$package" "$elsewhere/$package" || fail "a second build elsewhere makes another $package"
done

# The install rules, into a scratch prefix: exactly these files, and every relative link of the
# README and of the documents beside it leads to one of them.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
notices=$(cd "$build/third-party" && printf 'share/doc/vrellix/third-party/%s\n' *.txt)
expected=$(printf '%s\n' bin/vrellix share/bash-completion/completions/vrellix \
    share/doc/vrellix/{CHANGELOG.md,LICENSE,README.md} $notices \
    share/doc/vrellix/docs/{architecture.md,building.md,leaderboard.png,leaderboard.schema.json,leaderboards.md,listing.md,organisers-guide.md,record.schema.json,records.md,replay-format.md,report.svg,season.png,seasons.md,single-replay.md,speed.md,standings.schema.json,testing.md} \
    share/man/man1/vrellix.1 | sort)
actual=$(cd "$scratch/prefix" && find . -type f -printf '%P\n' | sort)
[[ $actual == "$expected" ]] || fail "cmake --install made:"$'\n'"$actual"$'\n'"instead of:"$'\n'"$expected"
[[ -x $scratch/prefix/bin/vrellix ]] || fail "bin/vrellix is not executable"
links=() # each as the path from the README's folder
for document in README.md docs/*.md; do
    folder=$(dirname "$document")
    for link in $(grep -oE '\]\([^)#]+\)' "$document" | sed 's/^](//; s/)$//' | grep -v '://' || true); do
        links+=("$(realpath -m --relative-to=. "$folder/$link")")
    done
done
((${#links[@]})) || fail "found no links in README.md and docs/"
for link in "${links[@]}"; do
    [[ -f $scratch/prefix/share/doc/vrellix/$link ]] || fail "a document links to $link, not installed"
done

# The package, installed as a user would, and run on a pseudo-terminal: the tool draws on the
# terminal, not on standard output, so a run without one would show nothing.
dpkg -i "$deb" >/dev/null
installed=yes
[[ -x /usr/bin/vrellix ]] || fail "the package did not install /usr/bin/vrellix"
for link in "${links[@]}"; do
    [[ -f /usr/share/doc/vrellix/$link ]] || fail "a document links to $link, not in the package"
done
report=$(script -qec "/usr/bin/vrellix $build/demo.rpl" /dev/null </dev/null | tr -d '\r')
for line in "Vrellix version $version" "Track name        : DEMO" \
            "Time              : 03:35.25 (finished)" "Opponent          : Helen Wheels"; do
    grep -qxF "$line" <<<"$report" || fail "the installed tool drew no line \"$line\":"$'\n'"$report"
done
grep -q $'\e\\[91m' <<<"$report" || fail "the installed tool drew no colours on the terminal"

page=$(man -w vrellix) || fail "man -w vrellix finds no manual page"
[[ $page == /usr/share/man/man1/vrellix.1.gz ]] || fail "man -w vrellix found $page"
shown=$(MANWIDTH=80 man -P cat vrellix 2>/dev/null) || fail "man vrellix shows nothing"
grep -qF "vrellix $version" <<<"$shown" || fail "the manual page shown does not carry version $version"
bash -c 'source /usr/share/bash-completion/completions/vrellix && complete -p vrellix' >/dev/null ||
    fail "the bash completion does not register"

# The README's picture, from the installed tool in a tmux pane.
python3 tools/report-picture.py --tool /usr/bin/vrellix --replay "$build/demo.rpl" \
    --output "$scratch/report.svg"
cmp -s "$scratch/report.svg" docs/report.svg ||
    fail "docs/report.svg no longer shows what the tool draws: run tools/report-picture.py"

dpkg -r vrellix >/dev/null
installed=no
for left in /usr/bin/vrellix /usr/share/doc/vrellix /usr/share/man/man1/vrellix.1.gz \
            /usr/share/bash-completion/completions/vrellix; do
    [[ ! -e $left ]] || fail "dpkg -r left $left behind"
done
echo "package: $deb passes lintian, installs, runs, shows its manual page and is removed again;"
echo "package: $deb and $tarball are the same bytes when built elsewhere"
