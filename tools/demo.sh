#!/usr/bin/env bash
# The demo: grows with the programs. See README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
echo "The demo is not assembled yet."
