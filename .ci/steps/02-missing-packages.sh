#!/usr/bin/env bash
# A plain configure that lacks a dependency stops with the Debian package that holds it. Each row
# hides one dependency from a configure of the tool and its tests, in a way CMake itself offers.
set -euo pipefail
cd "$(dirname "$0")/../.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A Python without its site packages, so that no module from a Debian package can be imported.
printf '#!/bin/sh\nexec %s -S "$@"\n' "$(command -v python3)" >"$scratch/python3-bare"
chmod +x "$scratch/python3-bare"

rows=( # the Debian package named | how its dependency is hidden
    "libssl-dev|-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON"
    "nlohmann-json3-dev|-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON"
    "libgtest-dev|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DVRELLIX_GOOGLETEST_SOURCE=$scratch/none"
    "python3|-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"
    "python3-jsonschema|-DPython3_EXECUTABLE=$scratch/python3-bare"
    "libtomlplusplus-dev|-DCMAKE_DISABLE_FIND_PACKAGE_tomlplusplus=ON"
    "libutf8proc-dev|-DCMAKE_DISABLE_FIND_PACKAGE_Utf8proc=ON"
)
failed=0
for row in "${rows[@]}"; do
    package=${row%%|*}
    read -ra hide <<<"${row#*|}"
    status=0
    said=$(cmake -S . -B "$scratch/build" -G Ninja -DVRELLIX_BUILD_TESTS=ON "${hide[@]}" 2>&1) ||
        status=$?
    rm -rf "$scratch/build"
    if ((status == 0)) || ! grep -qF "apt-get install $package" <<<"$said"; then
        echo "missing packages: with ${hide[*]} the configure (exit $status) does not name $package:" >&2
        tail -n 15 <<<"$said" >&2
        failed=1
    fi
done
((failed == 0))
echo "missing packages: a configure without each of ${#rows[@]} dependencies names its Debian package"
