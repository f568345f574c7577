#!/usr/bin/env bash
# check-third-party-notices.sh MAP NOTICES_DIR: every static archive that the link in MAP (the
# linker's map of a static program) used has a notice in NOTICES_DIR (a package's third-party/)
# that names it on its "Archives:" line, but for the program's own archives. The list comes from
# the link itself, never from the build's table, so that a library linked without a notice fails.
set -euo pipefail
map=$1
notices=$2
own='^(libvrellix_[a-z_]+\.a|libadvapi32-delayed\.a)$'
# The map's first section lists each archive member the link took: "ARCHIVE(MEMBER)" at the start
# of a line, the reference that took it below.
mapfile -t archives < <(awk '/^Archive member included/ { inside = 1; next }
    inside && /^[A-Z][a-z]+ / { exit }
    inside && /^[^ \t].*\.a\(/ { sub(/\(.*/, ""); n = split($0, parts, "/"); print parts[n] }' "$map" |
    sort -u)
((${#archives[@]})) || { echo "notices: $map names no archive" >&2; exit 1; }
covered=$(sed -n 's/^Archives: //p' "$notices"/*.txt 2>/dev/null | tr ' ' '\n')
missing=()
for archive in "${archives[@]}"; do
    [[ $archive =~ $own ]] && continue
    grep -qxF -- "$archive" <<<"$covered" || missing+=("$archive")
done
if ((${#missing[@]})); then
    echo "notices: $notices has no notice for ${missing[*]}, linked by $map" >&2
    exit 1
fi
echo "notices: each of the ${#archives[@]} archives linked has its notice in $notices"
