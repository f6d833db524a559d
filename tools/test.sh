#!/usr/bin/env bash
# Installs what is missing, builds the Windows programs and the native (sanitized) build of the
# portable code, and runs every test: the Windows tests under Wine, the native ones directly.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)

# Fail at once, before any build: an include against the folders' layering, a file out of format.
python3 tools/layers/check_layers.py
tools/check-format.sh

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

status=0
ctest --preset windows -j "$jobs" || status=1
ctest --preset native -j "$jobs" || status=1
exit $status
