#!/usr/bin/env bash
# Fault injection, hostile names, broken consoles and the truncation sweep are CTest tests and
# run with the README's test command and again under the sanitizers. This step makes sure they
# are registered: a build that silently left them out must not pass.
set -euo pipefail
for suite in FaultInjection HostileNames ConsoleFaults TruncationSweep; do
    if ! ctest --test-dir build/test -N | grep -q "${suite}\."; then
        echo "No ${suite} tests are registered with CTest" >&2
        exit 1
    fi
done
