#!/usr/bin/env bash
# The whole test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer: the
# workflow of the sanitize preset, step by step, so that ctest runs as many tests at once as
# there are processors (VRELLIX_CI_TEST_JOBS).
set -euo pipefail
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize -j "${VRELLIX_CI_TEST_JOBS:-$(nproc)}"
