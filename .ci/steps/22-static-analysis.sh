#!/usr/bin/env bash
# Static analysis of the tool, the fuzzing code and the tests: clang-tidy with the checks chosen in
# .clang-tidy (every warning an error) and cppcheck; either one's finding fails the step.
# Both read the compile commands of the test build, which the README's test command configured.
set -euo pipefail
root=$PWD

# The folders of src/ include one another downwards only (the layers are in the script).
tools/check-layers.sh
[[ -f build/test/compile_commands.json ]] || cmake --preset test >/dev/null

# clang 14 lacks std::source_location with libstdc++ 12; the build's stand-in header fills it in.
compat=(-extra-arg=-include"$root/tools/source_location_compat.hpp")
run-clang-tidy-14 -quiet -p build/test "${compat[@]}" "$root/(src|fuzz|tests)/.*\.cpp$"
if [[ -f build/fuzz/compile_commands.json ]]; then # the fuzzing target is built only there
    clang-tidy-14 --quiet -p build/fuzz "${compat[@]}" fuzz/fuzz_vrellix.cpp fuzz/fuzz_archive.cpp
fi

# Suppressed: useStlAlgorithm (a plain loop reads better in these short functions) and
# unusedStructMember (cppcheck 2.10 misses members read through designated-initialised tables).
cppcheck --project=build/test/compile_commands.json --std=c++20 --library=googletest -j "$(nproc)" \
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 --quiet \
    --suppress=useStlAlgorithm --suppress=unusedStructMember "-i$root/build" \
    --suppress='*:/usr/include/*'
echo "clang-tidy and cppcheck: no findings"
