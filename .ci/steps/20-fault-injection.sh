#!/usr/bin/env bash
# Fault injection (the real binary's, and the listing's in-process), hostile names, broken
# consoles and the truncation sweep are CTest tests and run with the README's test command and
# again under the sanitizers. This step makes sure they are registered: a build that silently
# left them out must not pass.
set -euo pipefail
# The list is taken whole first: grep -q would stop reading early, and under pipefail the
# listing's SIGPIPE would fail the check.
listed=$(ctest --test-dir build/test -N)
for suite in FaultInjection ListingFaults HostileNames ConsoleFaults TruncationSweep; do
    if ! grep -q "${suite}\." <<<"$listed"; then
        echo "No ${suite} tests are registered with CTest" >&2
        exit 1
    fi
done
