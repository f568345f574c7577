#!/usr/bin/env bash
# tools/check-layers.sh: the tree's src/ passes it, and a copy of src/ with one include against
# the layers, one row at a time, fails it, naming that include.
#   layers_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
check=$source_dir/tools/check-layers.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$check" "$source_dir/src" || { echo "the tree's own src/ fails the layer check" >&2; exit 1; }

rows=( # the file added to the copy | its include | what the check must say
    "text/upwards.cpp|app/run.hpp|src/text includes app/, a layer above it"
    "records/upwards.cpp|boards/board_output.hpp|src/records includes boards/, a layer above it"
    "batch/upwards.cpp|records/replay_record.hpp|src/batch includes records/, a layer above it"
    "stray/somewhere.cpp|text/cp437.hpp|src/stray/ is in no layer"
    "system/unknown.cpp|nowhere/thing.hpp|src/system includes nowhere/, which is in no layer"
)
failed=0
for row in "${rows[@]}"; do
    IFS='|' read -r file include said <<<"$row"
    rm -rf "$scratch/src" && cp -r "$source_dir/src" "$scratch/src"
    mkdir -p "$(dirname "$scratch/src/$file")"
    printf '#include "%s"\n' "$include" >"$scratch/src/$file"
    status=0
    output=$("$check" "$scratch/src" 2>&1) || status=$?
    if ((status == 0)) || ! grep -qxF "$said" <<<"$output"; then
        echo "src/$file including $include: exit $status, not \"$said\":"$'\n'"$output" >&2
        failed=1
    fi
done
# Downwards is allowed.
rm -rf "$scratch/src" && cp -r "$source_dir/src" "$scratch/src"
printf '#include "text/cp437.hpp"\n' >"$scratch/src/app/downwards.cpp"
"$check" "$scratch/src" || { echo "an include downwards fails the layer check" >&2; failed=1; }
((failed == 0))
echo "layers: the tree passes; each of ${#rows[@]} includes against the layers is named"
