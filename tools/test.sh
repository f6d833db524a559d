#!/usr/bin/env bash
# Installs what is missing, builds the Windows programs and the native (sanitized) build of the
# portable code, and runs every test: the Windows tests under Wine, the native ones directly.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

status=0
# A test that fails is run once more before it counts as failed: some network tests against the
# local update server still fail now and then on a loaded machine (a connection refused within
# milliseconds); the cause is being looked for, and a test that fails twice still fails the run.
ctest --preset windows -j "$jobs" --repeat until-pass:2 || status=1
ctest --preset native -j "$jobs" --repeat until-pass:2 || status=1
exit $status
