#!/usr/bin/env bash
# Every tracked C and C++ file as clang-format 14 writes it with the committed .clang-format. The
# files that differ are named, each with the change clang-format would make.
set -euo pipefail
cd "$(dirname "$0")/../.."

mapfile -d '' -t files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hh' '*.hpp')
((${#files[@]})) || { echo "format: git lists no C or C++ file" >&2; exit 1; }
differ=()
for file in "${files[@]}"; do
    if ! clang-format-14 --style=file "$file" | cmp -s - "$file"; then
        differ+=("$file")
        clang-format-14 --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" \
            "$file" - | head -n 40 >&2 || true
    fi
done
if ((${#differ[@]})); then
    echo "format: these files are not as clang-format-14 writes them:" >&2
    printf '  %s\n' "${differ[@]}" >&2
    echo "format: run clang-format-14 -i on them" >&2
    exit 1
fi
echo "format: all ${#files[@]} C and C++ files are as clang-format-14 writes them"
