#!/usr/bin/env bash
# Installs what is missing, builds the Windows programs and the native (sanitized) build of the
# portable code, and runs every test: the Windows tests under Wine, the native ones directly.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)

# Fails at once, before any build, on an include against the folders' layering.
python3 tools/layers/check_layers.py

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

status=0
# One run for every Windows test: run on their own, after the others, TovaloWatch's tray tests
# failed their first clicks in three clean-clone runs out of three, and passed in every run with
# the others. A test that fails is run once more before it counts (the tray clicks on the private
# X display still miss now and then); a test that fails twice fails the run.
ctest --preset windows -j "$jobs" --repeat until-pass:2 || status=1
ctest --preset native -j "$jobs" || status=1
exit $status
