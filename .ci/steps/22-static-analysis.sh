#!/usr/bin/env bash
# Static analysis of the tool, the fuzzing code and the tests: clang-tidy with the checks chosen in
# .clang-tidy (every warning an error) and cppcheck; either one's finding fails the step.
# Both read the compile commands of the test build, which the README's test command configured.
set -euo pipefail
root=$PWD

# The folders of src/ include one another downwards only, so that their graph has no cycle: a
# folder may include those after it here, never one before it. app/ is the top (main, the
# single run's ending), system/ the platform layer, text/ the floor.
layers=(app listing leaderboard spreadsheet webpage archive replay gamedata console digest system text)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[i]}]=$i; done
upwards=$(grep -rHoE '^#include "[a-z]+/' src | sed -E 's|^src/([a-z]+)/[^:]*:#include "([a-z]+)/|\1 \2|' |
    while read -r from to; do
        [[ -n ${rank[$from]:-} && -n ${rank[$to]:-} ]] || { echo "src/$from or src/$to is in no layer"; continue; }
        ((rank[$to] >= rank[$from])) || echo "src/$from includes $to/"
    done | sort -u)
[[ -z $upwards ]] || { echo "includes against the layers of src/:"$'\n'"$upwards" >&2; exit 1; }
[[ -f build/test/compile_commands.json ]] || cmake --preset test >/dev/null

# clang 14 lacks std::source_location with libstdc++ 12; the build's stand-in header fills it in.
compat=(-extra-arg=-include"$root/tools/source_location_compat.hpp")
run-clang-tidy-14 -quiet -p build/test "${compat[@]}" "$root/(src|fuzz|tests)/.*\.cpp$"
if [[ -f build/fuzz/compile_commands.json ]]; then # the fuzzing target is built only there
    clang-tidy-14 --quiet -p build/fuzz "${compat[@]}" fuzz/fuzz_vrellix.cpp fuzz/fuzz_archive.cpp
fi

# Suppressed: useStlAlgorithm (a plain loop reads better in these short functions) and
# unusedStructMember (cppcheck 2.10 misses members read through designated-initialised tables).
cppcheck --project=build/test/compile_commands.json --std=c++20 --library=googletest \
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 --quiet \
    --suppress=useStlAlgorithm --suppress=unusedStructMember "-i$root/build" \
    --suppress='*:/usr/include/*'
echo "clang-tidy and cppcheck: no findings"
