#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix (the ctest emulator).
# The build folder is found from the program's own path unless TOVALO_BUILD_DIR is set.
set -euo pipefail
if [ -z "${TOVALO_BUILD_DIR:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  export TOVALO_BUILD_DIR="$dir"
fi
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
exec "$WINE64" "$@"
