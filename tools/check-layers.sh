#!/usr/bin/env bash
# The folders of src/ include one another downwards only, so that their graph has no cycle: a
# folder may include those after it in LAYERS, never one before it, and every folder is in a
# layer. Prints each include that goes against them and fails; silent and 0 when there is none.
#   tools/check-layers.sh [SRC]   (src/ of this tree by default)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}

# app/ is the top (main, the single run's ending); listing/ the listing's run over season/ (a
# season's file and its standings), the boards, the tracks of a run, the records and the batch
# that reads them; system/ the platform layer, text/ the floor. docs/architecture.md says what each one knows.
LAYERS=(app listing season boards tracks records batch spreadsheet webpage archive replay gamedata
    console digest system text)
declare -A rank
for i in "${!LAYERS[@]}"; do rank[${LAYERS[i]}]=$i; done

problems=$(
    for folder in "$src"/*/; do
        folder=$(basename "$folder")
        [[ -n ${rank[$folder]:-} ]] || echo "src/$folder/ is in no layer"
    done
    (cd "$src" && grep -rHoE '^#include "[a-z_]+/' -- */ || true) |
        sed -E 's|^([a-z_]+)/[^:]*:#include "([a-z_]+)/|\1 \2|' |
        while read -r from to; do
            if [[ -z ${rank[$to]:-} ]]; then
                echo "src/$from includes $to/, which is in no layer"
            elif ((rank[$to] < rank[$from])); then
                echo "src/$from includes $to/, a layer above it"
            fi
        done | sort -u
)
if [[ -n $problems ]]; then
    echo "includes against the layers of src/ (tools/check-layers.sh):"$'\n'"$problems" >&2
    exit 1
fi
