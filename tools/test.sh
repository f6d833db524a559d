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
ctest --preset windows -j "$jobs" -E '^watch_tests$' || status=1
# TovaloWatch's tray tests click the notification icon on a private X display; on a loaded machine
# its menu now and then does not open in time. They alone run once more before they count as
# failed, until the cause is found; a test that fails twice still fails the run.
ctest --preset windows -j "$jobs" -R '^watch_tests$' --repeat until-pass:2 || status=1
ctest --preset native -j "$jobs" || status=1
exit $status
